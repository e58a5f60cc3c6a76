#pragma once

// Reading back what Hugin's optimiser wrote into a project file (.pto): each
// image's orientation and field of view, and the panorama's projection, size
// and crop. Only for the benchmarks that compare the panorama with that peer.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace palomir::merge::bench {

struct HuginImage {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
    double field_of_view = 0.0;
};

// The panorama line: projection (f), size (w, h), horizontal field of view
// (v, degrees) and the crop S (left, right, top, bottom; all 0 when none).
struct HuginPanorama {
    int projection = -1;
    double width = 0.0;
    double height = 0.0;
    double field_of_view = 0.0;
    double crop_left = 0.0;
    double crop_right = 0.0;
    double crop_top = 0.0;
    double crop_bottom = 0.0;
};

struct HuginProject {
    HuginPanorama panorama;
    std::vector<HuginImage> images;
};

// The project's image lines (y, p, r and v, where "v=0" links an image's value
// to that of image 0) and its panorama line.
inline HuginProject read_hugin_project(const std::filesystem::path& path) {
    std::ifstream file(path);
    HuginProject project;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream tokens(line.size() > 2 ? line.substr(2) : std::string());
        std::string token;
        if (line.rfind("p ", 0) == 0) {
            HuginPanorama& p = project.panorama;
            while (tokens >> token) {
                if (token.size() < 2) continue;
                const char* value = token.c_str() + 1;
                switch (token[0]) {
                    case 'f':
                        p.projection = std::atoi(value);
                        break;
                    case 'w':
                        p.width = std::strtod(value, nullptr);
                        break;
                    case 'h':
                        p.height = std::strtod(value, nullptr);
                        break;
                    case 'v':
                        p.field_of_view = std::strtod(value, nullptr);
                        break;
                    case 'S': {
                        char* end = nullptr;
                        p.crop_left = std::strtod(value, &end);
                        p.crop_right = std::strtod(end + 1, &end);
                        p.crop_top = std::strtod(end + 1, &end);
                        p.crop_bottom = std::strtod(end + 1, &end);
                        break;
                    }
                    default:
                        break;
                }
            }
            continue;
        }
        if (line.rfind("i ", 0) != 0) {
            continue;
        }
        HuginImage image;
        std::map<char, double*> fields{{'y', &image.yaw},
                                       {'p', &image.pitch},
                                       {'r', &image.roll},
                                       {'v', &image.field_of_view}};
        while (tokens >> token) {
            if (token.size() < 2 || !fields.contains(token[0]) || std::isalpha(token[1])) {
                continue;
            }
            double* field = fields.at(token[0]);
            if (token[1] == '=') {
                const auto linked = std::size_t(std::stoul(token.substr(2)));
                if (linked < project.images.size()) {
                    const HuginImage& source = project.images[linked];
                    *field = token[0] == 'y'   ? source.yaw
                             : token[0] == 'p' ? source.pitch
                             : token[0] == 'r' ? source.roll
                                               : source.field_of_view;
                }
            } else {
                *field = std::strtod(token.c_str() + 1, nullptr);
            }
        }
        project.images.push_back(image);
    }
    return project;
}

}  // namespace palomir::merge::bench

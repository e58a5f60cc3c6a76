// Levelling in the crop tool over the real library, on pictures the test
// draws: a horizon tilted by 3° is found and levelled to within half a
// degree; a flat grey picture has no level to find and keeps its angle.

#include <QImage>
#include <QPainter>
#include <cmath>
#include <numbers>
#include <string>

#include "develop_backend_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using palomir::testing::runUntil;

class LevelOverTheBackend : public DevelopOverTheBackend {
  protected:
    // Starts the backend with no photo, then imports `picture` as a JPEG and opens it.
    bool openPicture(const QImage& picture) {
        if (!DevelopOverTheBackend::start({})) return false;
        if (!picture.save(QString::fromStdString((real.photos() / "drawn.jpg").string()), "JPEG",
                          95))
            return false;
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
        EXPECT_TRUE(started.ok()) << started.error().message;
        if (!started.ok() || !jobSucceeds(real, started.value().job_id())) return false;
        v1::QueryVersionsRequest query;
        query.set_limit(10);
        const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
        if (!versions.ok() || versions.value().versions_size() != 1) return false;
        if (!openPhoto(versions.value().versions(0).version_id())) return false;
        const int entered = model->renderViewport().draftRequest();
        model->selectTool(Tool::crop);
        return model->cropEditing().crop() &&
               runUntil([&] { return model->renderViewport().shownDraftRequest() >= entered; },
                        kGenerous) &&
               settled();
    }
};

// Sky over ground, the horizon through the centre turned by `degrees`
// (positive: clockwise on screen, so its right end lies lower).
QImage horizon(double degrees) {
    QImage picture(1200, 800, QImage::Format_RGB32);
    picture.fill(QColor(200, 215, 235));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(600, 400);
    painter.rotate(degrees);
    painter.fillRect(QRectF(-1500, 0, 3000, 1500), QColor(60, 70, 40));
    return picture;
}

TEST_F(LevelOverTheBackend, AThreeDegreeHorizonIsFoundAndLevelled) {
    ASSERT_TRUE(openPicture(horizon(3)));
    const std::optional<bool> found = finish(model->cropGuides().levelPicture());
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(model->failure()) << model->failure()->message;
    ASSERT_TRUE(*found);
    // A positive angle turns the photo clockwise; this horizon needs the opposite turn.
    EXPECT_NEAR(model->cropEditing().crop()->angle, -3, 0.5);
    EXPECT_FALSE(model->cropGuides().drawsGuides());
    EXPECT_TRUE(model->cropGuides().guides().empty());
}

// A grid of dark lines on paper, turned by `degrees` about the centre.
QImage tiltedGrid(double degrees) {
    QImage picture(1200, 800, QImage::Format_RGB32);
    picture.fill(QColor(235, 232, 225));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(600, 400);
    painter.rotate(degrees);
    painter.setPen(QPen(QColor(40, 40, 50), 3));
    for (int at = -1400; at <= 1400; at += 80) {
        painter.drawLine(QPointF(at, -1400), QPointF(at, 1400));
        painter.drawLine(QPointF(-1400, at), QPointF(1400, at));
    }
    return picture;
}

// A building's front against the sky: a tall facade with columns of
// windows and a corner whose walls differ in light, the whole turned by
// `degrees`; its strong lines are its verticals.
QImage turnedBuilding(double degrees) {
    QImage picture(800, 1200, QImage::Format_RGB32);
    picture.fill(QColor(150, 180, 215));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(400, 600);
    painter.rotate(degrees);
    painter.fillRect(QRectF(-330, -500, 420, 1400), QColor(190, 170, 140));
    painter.fillRect(QRectF(90, -460, 220, 1400), QColor(120, 105, 90));
    for (int column = 0; column < 5; ++column) {
        for (int row = 0; row < 12; ++row) {
            painter.fillRect(QRectF(-300 + column * 80, -460 + row * 110, 36, 70),
                             QColor(50, 60, 75));
        }
    }
    return picture;
}

struct LinedCase {
    const char* name;
    QImage (*draw)(double);
    double turn;
};

class LinedPictures : public LevelOverTheBackend,
                      public ::testing::WithParamInterface<LinedCase> {};

TEST_P(LinedPictures, AreLevelled) {
    const LinedCase& c = GetParam();
    ASSERT_TRUE(openPicture(c.draw(c.turn)));
    const std::optional<bool> found = finish(model->cropGuides().levelPicture());
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(model->failure().has_value());
    ASSERT_TRUE(*found);
    EXPECT_NEAR(model->cropEditing().crop()->angle, -c.turn, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    GridsAndBuildings, LinedPictures,
    ::testing::Values(LinedCase{"GridTurnedTwoDegreesClockwise", tiltedGrid, 2},
                      LinedCase{"GridTurnedFourDegreesAnticlockwise", tiltedGrid, -4},
                      LinedCase{"BuildingTurnedOneAndAHalfDegreesClockwise", turnedBuilding, 1.5},
                      LinedCase{"BuildingTurnedThreeDegreesAnticlockwise", turnedBuilding, -3}),
    [](const ::testing::TestParamInfo<LinedCase>& info) { return std::string(info.param.name); });

TEST_F(LevelOverTheBackend, AFlatGreyPictureHasNoLevel) {
    QImage grey(1200, 800, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    ASSERT_TRUE(openPicture(grey));
    const std::optional<bool> found = finish(model->cropGuides().levelPicture());
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(*found);
    EXPECT_EQ(model->cropEditing().crop()->angle, 0);
}

}  // namespace
}  // namespace palomir::develop::testing

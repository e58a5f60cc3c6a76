// Writes the typed service clients of palomir.v1 from the schema's own
// descriptors (the generated pool of libpalomir_schema.so), so the clients
// never drift from the schema: one client per service, one operation per
// method, each exactly the host's typed call (or stream) with the method path.
//
//   palomir_generate_clients <clients.hpp> <clients folder> <operations folder> <schema file>...
//
// The header declares the clients; the clients folder receives their
// operations' definitions, one service_clients_<name>.cpp per schema file
// "<name>_service.proto". Defined in the header, every file that included it
// instantiated the host's typed call for all the schema's responses, which cost
// each of them some thirteen seconds of compiling.
//
// The operations folder receives a table of every operation for the tests:
// palomir/client/service_operations.hpp declares it, service_operations.cpp
// assembles it, and one service_operations_<name>.cpp per schema file
// "<name>_service.proto" holds that file's operations. Each operation is a
// coroutine, and all of them in one file took a minute and a half to compile.

#include <google/protobuf/descriptor.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "palomir/v1/method_options.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// Operation names that are refused, compared after the first letter is lowered: a method "Delete"
// would become the keyword "delete". "host" is no keyword, but each generated client has a data
// member of that name.
const std::set<std::string> kKeywords = {
    "and",      "auto",     "bool",      "break",    "case",      "catch",   "char",   "class",
    "const",    "continue", "default",   "delete",   "do",        "double",  "else",   "enum",
    "explicit", "export",   "extern",    "false",    "float",     "for",     "friend", "goto",
    "if",       "inline",   "int",       "long",     "namespace", "new",     "not",    "operator",
    "or",       "private",  "protected", "public",   "register",  "return",  "short",  "signed",
    "sizeof",   "static",   "struct",    "switch",   "template",  "this",    "throw",  "true",
    "try",      "typedef",  "union",     "unsigned", "using",     "virtual", "void",   "volatile",
    "while",    "host"};

// Lowers the first letter and keeps the rest: "ListPhotos" becomes "listPhotos".
std::string operationName(const std::string& method) {
    std::string name = method;
    // std::tolower is undefined for negative values, which a plain char can hold, hence the step
    // through unsigned char.
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return name;
}

// Turns "palomir.v1.Event" into "::palomir::v1::Event". A nested message works too, since
// protobuf's C++ classes give it an alias inside the outer class.
std::string cppType(const Descriptor* message) {
    std::string name = message->full_name();
    std::string out;
    for (char c : name) {
        if (c == '.') {
            out += "::";
        } else {
            out += c;
        }
    }
    // The leading "::" starts the lookup at the global namespace; the names are used inside
    // palomir::client and its testing namespace, where a relative name could find something else.
    return "::" + out;
}

// The include path protoc gives a schema file's header: "palomir/v1/event.proto" becomes
// "palomir/v1/event.pb.h". Expects a name that ends in ".proto".
std::string headerOf(const FileDescriptor* file) {
    const std::string& name = file->name();
    return name.substr(0, name.size() - 6) + ".pb.h";  // ".proto"
}

// "palomir/v1/catalog_service.proto" → "catalog"; empty for a file of another name.
std::string serviceFileStem(const std::string& name) {
    const std::string suffix = "_service.proto";
    // The length test comes first because the subtraction is unsigned and would wrap for a short
    // name. With "<=", a file named just "_service.proto" has no stem either.
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return {};
    }
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // For "palomir/v1/catalog_service.proto", 32 characters long, start is 11 and the suffix takes
    // 14, which leaves 7 characters: "catalog".
    return name.substr(start, name.size() - suffix.size() - start);
}

// Both streams are binary, so the comparison is byte for byte. The folder must exist already:
// opening an ofstream creates no directories.
bool writeFile(const std::string& path, const std::string& text) {
    // Unchanged output keeps its time stamp, so nothing rebuilds for nothing.
    std::ifstream existing(path, std::ios::binary);
    // A file that cannot be opened for reading, such as one not generated yet, goes straight to
    // the write.
    if (existing) {
        std::stringstream old;
        old << existing.rdbuf();
        if (old.str() == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

// Works in three steps: collect the services, build every output as text in memory, then write. A
// schema fault returns 1 before the first write, so it leaves earlier output untouched. Wrong
// usage returns 2.
int main(int argc, char** argv) {
    // The program's name, three output places and at least one schema file make five; the schema
    // files start at argv[4].
    if (argc < 5) {
        std::cerr
            << "usage: palomir_generate_clients <clients.hpp> <clients folder> <operations folder> "
               "<schema file>...\n";
        return 2;
    }
    // Touching the schema library registers every schema file in the pool.
    (void)palomir::v1::MethodAccess_descriptor();
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();

    std::vector<const ServiceDescriptor*> services;
    std::vector<std::string> serviceFiles;  // the stem of each service's file
    std::set<std::string> headers;
    for (int i = 4; i < argc; ++i) {
        // The pool knows a file by the name it was compiled under, such as
        // "palomir/v1/catalog_service.proto", not by its path on disk.
        const FileDescriptor* file = pool->FindFileByName(argv[i]);
        if (!file) {
            std::cerr << "schema file not registered: " << argv[i] << "\n";
            return 1;
        }
        // The stem is checked inside this loop, so a file that holds only messages may have any
        // name.
        for (int s = 0; s < file->service_count(); ++s) {
            const ServiceDescriptor* service = file->service(s);
            if (service->file()->package() != "palomir.v1") continue;
            const std::string stem = serviceFileStem(file->name());
            if (stem.empty()) {
                // The build names the operation files before this runs, from
                // the schema files' names.
                std::cerr << "a service outside a \"<name>_service.proto\" file: "
                          << service->full_name() << " in " << file->name() << "\n";
                return 1;
            }
            // The two vectors run in parallel: serviceFiles[i] is the stem of services[i]. Always
            // push to both.
            services.push_back(service);
            serviceFiles.push_back(stem);
            // Requests and responses may come from imported files, so the headers follow the
            // message types and not the service's file. The set drops duplicates and sorts, which
            // keeps the output independent of the order of the arguments.
            for (int m = 0; m < service->method_count(); ++m) {
                headers.insert(headerOf(service->method(m)->input_type()->file()));
                headers.insert(headerOf(service->method(m)->output_type()->file()));
            }
        }
    }

    // The generated sources include this header as "palomir/client/service_clients.hpp", so
    // argv[1] has to end in that path below an include folder.
    std::ostringstream clients;
    clients
        << "#pragma once\n\n"
           "// Generated at build time from the schema's service descriptors; not to be\n"
           "// edited. One client per service, one operation per method: each operation is\n"
           "// exactly the host's typed call with the method path, with no policy of its own.\n\n"
           "#include <memory>\n#include <utility>\n\n"
           "#include \"palomir/client/call.hpp\"\n"
           "#include \"palomir/client/palomir_host.hpp\"\n"
           "#include \"palomir/client/stream.hpp\"\n";
    for (const std::string& header : headers) clients << "#include \"" << header << "\"\n";
    clients << "\nnamespace palomir::client {\n";

    // Nothing in this text comes from the schema, so the header stays the same when operations are
    // added or removed. The order of the struct's fields is the order in which the entries below
    // are filled in.
    std::ostringstream table;
    table << "#pragma once\n\n"
             "// Generated at build time: every operation of the service clients, for the\n"
             "// tests that hold the clients against the schema.\n\n"
             "#include <google/protobuf/descriptor.h>\n\n"
             "#include <memory>\n#include <optional>\n#include <string_view>\n#include <vector>\n\n"
             "#include \"palomir/client/palomir_host.hpp\"\n"
             "#include \"palomir/client/task.hpp\"\n\n"
             "namespace palomir::client::testing {\n\n"
             "struct ServiceOperation {\n"
             "    std::string_view method;\n"
             "    const google::protobuf::Descriptor* request;\n"
             "    const google::protobuf::Descriptor* response;\n"
             "    bool streaming;\n"
             "    bool write;\n"
             "    // Calls the operation through its client with an empty request and\n"
             "    // stores how it ended (a stream: read to its end).\n"
             "    Task<> (*invoke)(std::shared_ptr<PalomirHost> host, std::optional<Status>* "
             "ended);\n"
             "};\n\n"
             "// In the schema's order of files, services and methods.\n"
             "std::vector<ServiceOperation> serviceOperations();\n\n"
             "}  // namespace palomir::client::testing\n";

    // One source file of operations per service file, and the one that
    // assembles them in order.
    std::vector<std::string> stems;
    // Taken from the arguments, not from the services found: a "<name>_service.proto" without
    // services still gets its two source files, an empty append function among them.
    for (int i = 4; i < argc; ++i) {
        const std::string stem = serviceFileStem(argv[i]);
        if (!stem.empty()) stems.push_back(stem);
    }
    // Keyed by stem, so several services of one schema file write to the same two streams.
    std::map<std::string, std::ostringstream> parts;
    std::map<std::string, std::ostringstream> definitions;
    for (const std::string& stem : stems) {
        definitions[stem] << "// Generated at build time: the clients' operations of " << stem
                          << "_service.proto.\n\n"
                             "#include \"palomir/client/service_clients.hpp\"\n\n"
                             "namespace palomir::client {\n";
        // The stem becomes part of a function name, appendOperationsOf_catalog for "catalog", so
        // it may hold only characters that are valid in an identifier. The "(void)operations" line
        // keeps a function without operations free of an unused-parameter warning.
        parts[stem] << "// Generated at build time: the operations of " << stem
                    << "_service.proto.\n\n"
                       "#include \"palomir/client/service_clients.hpp\"\n"
                       "#include \"palomir/client/service_operations.hpp\"\n\n"
                       "namespace palomir::client::testing {\n\n"
                       "void appendOperationsOf_"
                    << stem
                    << "(std::vector<ServiceOperation>& operations) {\n"
                       "    (void)operations;\n";
    }
    std::ostringstream assembly;
    assembly << "// Generated at build time: the table of every operation, in order.\n\n"
                "#include \"palomir/client/service_operations.hpp\"\n\n"
                "namespace palomir::client::testing {\n\n";
    // Walks the vector and not the maps: the maps are sorted by stem, while the table promises the
    // order of the schema files as given.
    for (const std::string& stem : stems) {
        assembly << "void appendOperationsOf_" << stem
                 << "(std::vector<ServiceOperation>& operations);\n";
    }
    assembly << "\nstd::vector<ServiceOperation> serviceOperations() {\n"
                "    std::vector<ServiceOperation> operations;\n";
    for (const std::string& stem : stems)
        assembly << "    appendOperationsOf_" << stem << "(operations);\n";
    assembly << "    return operations;\n}\n\n}  // namespace palomir::client::testing\n";

    int operations = 0;
    for (std::size_t index = 0; index < services.size(); ++index) {
        const ServiceDescriptor* service = services[index];
        // The entry exists with its opening text already written, because this stem came from the
        // same argument as the one in `stems`.
        std::ostringstream& part = parts[serviceFiles[index]];
        std::ostringstream& definition = definitions[serviceFiles[index]];
        const std::string client = service->name() + "Client";
        clients << "\nclass " << client << " {\n  public:\n"
                << "    explicit " << client
                << "(std::shared_ptr<PalomirHost> host) : host(std::move(host)) {}\n";
        for (int m = 0; m < service->method_count(); ++m) {
            const MethodDescriptor* method = service->method(m);
            const std::string name = operationName(method->name());
            // The host's call and stream each take a single request, so a method that streams from
            // the client, in one direction or both, has no counterpart. One refused method ends
            // the whole run.
            if (kKeywords.count(name) || method->client_streaming()) {
                std::cerr << "cannot generate " << method->full_name() << "\n";
                return 1;
            }
            // Package, service and method as the host expects them, without a leading slash:
            // "palomir.v1.EventService/Subscribe".
            const std::string path = service->full_name() + "/" + method->name();
            const std::string request = cppType(method->input_type());
            const std::string response = cppType(method->output_type());
            // Goes only into the table for the tests; the generated client is the same for reads
            // and writes.
            const bool write = method->options().GetExtension(palomir::v1::access) ==
                               palomir::v1::METHOD_ACCESS_WRITE;
            // Used for both the declaration and the definition, so the two cannot differ in their
            // return type.
            const std::string result =
                (method->server_streaming() ? "Stream<" : "Call<") + response + ">";
            clients << "    " << result << " " << name << "(const " << request
                    << "& request) const;\n";
            // For Subscribe the body reads: return
            // host->stream<::palomir::v1::SubscribeResponse>("palomir.v1.EventService/Subscribe",
            // request);
            definition << "\n"
                       << result << " " << client << "::" << name << "(const " << request
                       << "& request) const {\n    return host->"
                       << (method->server_streaming() ? "stream<" : "call<") << response << ">(\""
                       << path << "\", request);\n}\n";
            // Fills ServiceOperation by position: method, request, response, streaming, write,
            // invoke. The lambda captures nothing, which lets it convert to the plain function
            // pointer. It takes the host by value, so the coroutine's frame keeps the host alive
            // while it is suspended.
            part << "    operations.push_back(ServiceOperation{\"" << path << "\", " << request
                 << "::descriptor(), " << response << "::descriptor(), "
                 << (method->server_streaming() ? "true" : "false") << ", "
                 << (write ? "true" : "false") << ",\n"
                 << "        [](std::shared_ptr<PalomirHost> host, std::optional<Status>* ended) "
                    "-> Task<> {\n"
                 << "            " << request << " request;\n";
            // A stream is read until next() yields an empty optional, its normal end, and then a
            // default Status is stored. An error is stored instead and ends the coroutine at once.
            if (method->server_streaming()) {
                part << "            Stream<" << response << "> stream = " << client << "(host)."
                     << name << "(request);\n"
                     << "            for (;;) {\n"
                     << "                Result<std::optional<" << response
                     << ">> next = co_await stream.next();\n"
                     << "                if (!next.ok()) {\n"
                     << "                    ended->emplace(next.error());\n"
                     << "                    co_return;\n"
                     << "                }\n"
                     << "                if (!next.value()) break;\n"
                     << "            }\n"
                     << "            ended->emplace();\n";
            } else {
                // A single call drops the response and keeps only how it ended, so both kinds of
                // operation report through the same Status.
                part << "            Result<" << response << "> result = co_await " << client
                     << "(host)." << name << "(request);\n"
                     << "            ended->emplace(result.ok() ? Status() : "
                        "Status(result.error()));\n";
            }
            // Closes the lambda, the ServiceOperation and the push_back, in that order.
            part << "        }});\n";
            ++operations;
        }
        // The class opens with "public:" and never leaves it, so the member is public as well.
        clients << "\n    std::shared_ptr<PalomirHost> host;\n};\n";
    }
    clients << "\n}  // namespace palomir::client\n";
    // Closed only now, after the last service: the append function opened above has to stay open
    // while any service of its file may still add to it.
    for (auto& [stem, part] : parts) part << "}\n\n}  // namespace palomir::client::testing\n";
    for (auto& [stem, definition] : definitions)
        definition << "\n}  // namespace palomir::client\n";

    std::cout << "palomir_generate_clients: " << services.size() << " clients, " << operations
              << " operations\n";
    const std::string clientsFolder = argv[2];
    const std::string folder = argv[3];
    // The first failure stops the rest through "&&", here and in both loops below. Files written
    // before it stay; the next run finds them unchanged and leaves them alone.
    bool written = writeFile(argv[1], clients.str()) &&
                   writeFile(folder + "/palomir/client/service_operations.hpp", table.str()) &&
                   writeFile(folder + "/service_operations.cpp", assembly.str());
    for (const auto& [stem, part] : parts) {
        written = written && writeFile(folder + "/service_operations_" + stem + ".cpp", part.str());
    }
    for (const auto& [stem, definition] : definitions) {
        written = written &&
                  writeFile(clientsFolder + "/service_clients_" + stem + ".cpp", definition.str());
    }
    if (!written) {
        std::cerr << "cannot write the generated files\n";
        return 1;
    }
    return 0;
}

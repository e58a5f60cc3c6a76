/*
 * Reads and writes messages whose types are known only at run time. The first use loads the
 * build's descriptor set into a pool kept for the rest of the process, and a factory makes empty
 * messages from it. The other functions get their messages through new_message, then find fields
 * by name and use reflection. A broken schema or an unknown type or event name ends the process,
 * while bytes that cannot be parsed come back as null or empty values.
 */
#include "wire_schema.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace palomir::testing {
namespace {

namespace pb = google::protobuf;

[[noreturn]] void give_up(const std::string& reason) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::abort();
}

// Every file of palomir/v1 with its imports, from the descriptor set that the
// build compiles from the schema files (dependencies before their users).
class Schema {
  public:
    Schema() : factory_(&pool_) {
        std::ifstream file(PALOMIR_SCHEMA_DESCRIPTORS, std::ios::binary);
        std::stringstream contents;
        contents << file.rdbuf();
        pb::FileDescriptorSet files;
        if (!files.ParseFromString(contents.str())) {
            give_up("cannot read the descriptor set " PALOMIR_SCHEMA_DESCRIPTORS);
        }
        for (const pb::FileDescriptorProto& proto : files.file()) {
            // BuildFile returns null when an import is not yet in the pool, so the files must be
            // added in the order of the set.
            if (pool_.BuildFile(proto) == nullptr) give_up("cannot build " + proto.name());
        }
    }

    const pb::Message& prototype(std::string_view full_name) {
        const pb::Descriptor* type = pool_.FindMessageTypeByName(std::string(full_name));
        if (type == nullptr) give_up("the schema has no message " + std::string(full_name));
        return *factory_.GetPrototype(type);
    }

  private:
    // The factory points to the pool, so the pool is declared first: it is then built before the
    // factory and destroyed after it.
    pb::DescriptorPool pool_;
    pb::DynamicMessageFactory factory_;
};

Schema& schema() {
    static Schema instance;
    return instance;
}

// Gives the text form of whichever member of the message's first oneof is set. Numbers go through
// std::to_string, so an integer 5 reads "5" but a double 0.5 reads "0.500000"; a test that
// compares details has to expect that form.
std::string detail_text(const pb::Message& value) {
    const pb::Reflection& reflection = *value.GetReflection();
    const pb::OneofDescriptor& kind = *value.GetDescriptor()->oneof_decl(0);
    const pb::FieldDescriptor* set = reflection.GetOneofFieldDescriptor(value, &kind);
    if (set == nullptr) return "<none>";
    switch (set->cpp_type()) {
        case pb::FieldDescriptor::CPPTYPE_STRING:
            return reflection.GetString(value, set);
        case pb::FieldDescriptor::CPPTYPE_INT64:
            return std::to_string(reflection.GetInt64(value, set));
        case pb::FieldDescriptor::CPPTYPE_DOUBLE:
            return std::to_string(reflection.GetDouble(value, set));
        case pb::FieldDescriptor::CPPTYPE_BOOL:
            return reflection.GetBool(value, set) ? "true" : "false";
        default:
            return "<unexpected>";
    }
}

}  // namespace

std::unique_ptr<pb::Message> new_message(std::string_view full_name) {
    // The factory and pool are not documented as thread-safe for building
    // prototypes; one lock keeps test threads apart.
    static std::mutex lock;
    // The lock covers the first building of the schema, the prototype and the copy made from it.
    // The new message belongs to the caller alone, so it is filled and parsed outside the lock.
    std::lock_guard guard(lock);
    return std::unique_ptr<pb::Message>(schema().prototype(full_name).New());
}

std::unique_ptr<pb::Message> parse_message(std::string_view full_name, std::string_view bytes) {
    std::unique_ptr<pb::Message> message = new_message(full_name);
    if (!message->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return nullptr;
    return message;
}

// Bytes that do not parse leave every member empty. The code loses the 11 characters of its
// prefix, so "ERROR_CODE_NOT_FOUND" becomes "NOT_FOUND".
WireError decode_error(std::string_view bytes) {
    WireError result;
    const std::unique_ptr<pb::Message> error = parse_message("palomir.v1.Error", bytes);
    if (error == nullptr) return result;
    const pb::Descriptor& type = *error->GetDescriptor();
    const pb::Reflection& reflection = *error->GetReflection();
    const pb::EnumValueDescriptor* code = reflection.GetEnum(*error, type.FindFieldByName("code"));
    // Wire names carry the enumeration's prefix.
    result.code = code->name().substr(std::string_view("ERROR_CODE_").size());
    result.message = reflection.GetString(*error, type.FindFieldByName("message"));
    const pb::FieldDescriptor* details = type.FindFieldByName("details");
    // Reflection shows a map field as repeated messages with a key and a value, which is how the
    // details are read here. If a key came twice, the later entry would replace the earlier one.
    for (int index = 0; index < reflection.FieldSize(*error, details); ++index) {
        const pb::Message& entry = reflection.GetRepeatedMessage(*error, details, index);
        const pb::Descriptor& entry_type = *entry.GetDescriptor();
        const pb::Reflection& entry_reflection = *entry.GetReflection();
        result.details[entry_reflection.GetString(entry, entry_type.FindFieldByName("key"))] =
            detail_text(entry_reflection.GetMessage(entry, entry_type.FindFieldByName("value")));
    }
    return result;
}

std::string subscribe_request(const std::vector<std::string>& event_types) {
    const std::unique_ptr<pb::Message> request = new_message("palomir.v1.SubscribeRequest");
    const pb::FieldDescriptor* types = request->GetDescriptor()->FindFieldByName("types");
    for (const std::string& name : event_types) {
        const pb::EnumValueDescriptor* value = types->enum_type()->FindValueByName(name);
        // Stopping here keeps a misspelt name from producing a request for fewer event types than
        // the test meant.
        if (value == nullptr) std::abort();
        request->GetReflection()->AddEnum(request.get(), types, value);
    }
    return request->SerializeAsString();
}

std::string host_state_of(std::string_view subscribe_response) {
    const std::unique_ptr<pb::Message> response =
        parse_message("palomir.v1.SubscribeResponse", subscribe_response);
    if (response == nullptr) return "";
    const pb::Reflection& reflection = *response->GetReflection();
    const pb::Message& event =
        reflection.GetMessage(*response, response->GetDescriptor()->FindFieldByName("event"));
    const pb::FieldDescriptor* payload =
        event.GetDescriptor()->FindFieldByName("host_state_changed");
    // Reading an unset message field gives its default instance, whose state would look like a
    // real one. This check tells an event of another kind, or a response without an event, from a
    // host-state event.
    if (!event.GetReflection()->HasField(event, payload)) return "";
    const pb::Message& changed = event.GetReflection()->GetMessage(event, payload);
    return changed.GetReflection()
        ->GetEnum(changed, changed.GetDescriptor()->FindFieldByName("state"))
        ->name();
}

}  // namespace palomir::testing

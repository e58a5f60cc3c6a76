// The stored JSON texts of documents, operation lists and settings: the wire
// layer's printer and reader around the wire converters.

#include <string>
#include <utility>
#include <variant>

#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/v1/document.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::document {
namespace {

// One line, every field without presence printed also at its default,
// enumerations by name, lowerCamelCase member names.
Result<std::string> to_json(const google::protobuf::Message& message) {
    return wire::message_to_json(message, wire::api_print_options());
}

// Parses `text` into a message of type `Message` with the parser's defaults:
// unknown members are refused and enumeration names match exactly. The wire
// layer's reader is used for its error text, which quotes the input around the
// fault and is made valid UTF-8 there. A failure is INVALID_ARGUMENT with the
// argument "json", the parser's text as the reason and `failure` as the
// message.
template <typename Message>
Result<Message> from_json(std::string_view text, std::string failure) {
    Message message;
    const Status read = wire::json_to_message(text, message, "json");
    if (!read.ok()) {
        const auto reason = read.error().details().find("reason");
        const std::string* text_of_parser = reason == read.error().details().end()
                                                ? nullptr
                                                : std::get_if<std::string>(&reason->second);
        return invalid_argument("json", text_of_parser ? *text_of_parser : read.error().message(),
                                std::move(failure));
    }
    return message;
}

}  // namespace

Result<std::string> document_json(const EditDocument& document) {
    return to_json(document_message(document));
}

Result<std::string> default_document_json(const DocumentSource& source) {
    // The text around the hash of a marker source, split where the marker's
    // hash stands; a hash printed as an ordinary quoted string needs no
    // escaping, so any other hash takes its place unchanged.
    struct Halves {
        std::string before;
        std::string after;
        bool usable = false;
    };
    static const Halves halves = [] {
        const Hash128 marker{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
        Halves split;
        Result<std::string> text = document_json(default_document(DocumentSource{marker}));
        if (!text.ok()) return split;
        const std::string quoted = "\"" + hash_text(marker) + "\"";
        const std::size_t at = text->find(quoted);
        if (at == std::string::npos || text->find(quoted, at + 1) != std::string::npos) {
            return split;
        }
        split.before = text->substr(0, at + 1);
        split.after = text->substr(at + quoted.size() - 1);
        split.usable = true;
        return split;
    }();
    if (!halves.usable) return document_json(default_document(source));
    const std::string hash = hash_text(source.content_hash);
    std::string text;
    text.reserve(halves.before.size() + hash.size() + halves.after.size());
    text.append(halves.before).append(hash).append(halves.after);
    return text;
}

Result<std::string> operations_json(std::span<const Operation> operations) {
    v1::OperationTransaction transaction;
    transaction.mutable_operations()->Reserve(static_cast<int>(operations.size()));
    for (const Operation& operation : operations) {
        *transaction.add_operations() = operation_message(operation);
    }
    return to_json(transaction);
}

Result<std::string> settings_json(const Settings& settings) {
    return to_json(settings_message(settings));
}

Result<EditDocument> document_from_json(std::string_view text) {
    Result<v1::EditDocument> message =
        from_json<v1::EditDocument>(text, "the document cannot be read");
    if (!message) return std::move(message).error();
    return document_from_message(*message);
}

Result<std::vector<Operation>> operations_from_json(std::string_view text) {
    Result<v1::OperationTransaction> message =
        from_json<v1::OperationTransaction>(text, "the operations cannot be read");
    if (!message) return std::move(message).error();
    std::vector<Operation> operations;
    operations.reserve(static_cast<std::size_t>(message->operations_size()));
    for (const v1::Operation& element : message->operations()) {
        Result<Operation> operation = operation_from_message(element);
        if (!operation) return std::move(operation).error();
        operations.push_back(*std::move(operation));
    }
    return operations;
}

Result<Settings> settings_from_json(std::string_view text) {
    Result<v1::Settings> message = from_json<v1::Settings>(text, "the settings cannot be read");
    if (!message) return std::move(message).error();
    return settings_from_message(*message);
}

}  // namespace palomir::document

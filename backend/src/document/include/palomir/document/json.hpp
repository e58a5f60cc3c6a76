#pragma once

// The texts the catalog stores: edit documents, the operations of history
// entries and preset settings, each as the one-line JSON form of its wire
// message. Reading a text goes through the wire readers, so a stored text is
// tested, upgraded and refused exactly like a message from a client; a stored
// document read here is also brought up to date with the running engine
// (nothing is rewritten in place: the upgrade reaches storage when the catalog
// next writes the document).
//
// Every function is pure and may run on any thread.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::document {

// The writers fail only when the wire layer's printer does, which a message
// built from a valid value does not provoke.
Result<std::string> document_json(const EditDocument& document);
Result<std::string> operations_json(std::span<const Operation> operations);
Result<std::string> settings_json(const Settings& settings);
// document_json(default_document(source)), the same text: the default
// document is printed once, and only the source's hash differs from one
// source to the next. An import stores it for every picture it adds.
Result<std::string> default_document_json(const DocumentSource& source);

// A text that is not the JSON form of the message (not JSON, a member the
// message does not have, an enumeration name in another case) fails
// INVALID_ARGUMENT with the argument "json" and the parser's text as the
// reason; a parsed message fails as its wire reader does.
Result<EditDocument> document_from_json(std::string_view text);
// All of the operations, or the error of the first that cannot be read.
Result<std::vector<Operation>> operations_from_json(std::string_view text);
Result<Settings> settings_from_json(std::string_view text);

}  // namespace palomir::document

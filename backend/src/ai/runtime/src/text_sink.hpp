#pragma once

// A sink for the inference plugin's reasons that keeps the last text written.

#include <string>

#include "inference_plugin_table.hpp"

namespace palomir::ai::detail {

// Writes into `text`, which must outlive the calls. Short of memory, the text
// stays as it was: no exception may cross into the plugin.
inline plugin::TextSink text_sink(std::string& text) {
    return {
        .context = &text,
        .write =
            [](void* context, const char* value, std::size_t size) {
                try {
                    static_cast<std::string*>(context)->assign(value, size);
                } catch (...) {
                }
            },
    };
}

}  // namespace palomir::ai::detail

// Streaming JSON writer: the compact form of every record and the one pretty form of the
// identity index files. Output goes straight into one growable buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records/json/value.hpp"

namespace orvane_lib::records::json {

class Writer {
public:
    explicit Writer(bool pretty = false) : pretty_(pretty) { out_.reserve(128); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view name);

    void string(std::string_view text);
    void null();
    void boolean(bool v);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f64(double v);
    void value(const Value& v);

    // Makes room for `bytes` more without changing the text.
    void reserve_more(std::size_t bytes) { out_.reserve(out_.size() + bytes); }
    std::string take() { return std::move(out_); }
    const std::string& text() const { return out_; }

private:
    struct Level {
        bool empty = true;
    };
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline_indent(std::size_t depth);

    std::string out_;
    std::vector<Level> levels_;
    bool pretty_;
    bool after_key_ = false;
};

// Appends `text` as a JSON string literal with the escapes of the compact form.
void append_escaped(std::string& out, std::string_view text);

}  // namespace orvane_lib::records::json

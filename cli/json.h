// A flat JSON object written field by field, for --json outputs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace nibwell_cli {

// Builds the text of a JSON object in one string as fields are added. The setters format their
// value and pass it to raw, which adds the separator and the quoted key and returns the object so
// that calls chain. Fields keep the order of the calls, and a repeated key is written twice.
class JsonObject {
  public:
    JsonObject &str(const char *key, const std::string &v) { return raw(key, quote(v)); }
    JsonObject &num(const char *key, int64_t v) { return raw(key, std::to_string(v)); }
    JsonObject &real(const char *key, double v) {
        if (!std::isfinite(v)) return raw(key, "null");  // JSON has no infinity
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", v);
        return raw(key, buf);
    }
    JsonObject &null(const char *key) { return raw(key, "null"); }
    JsonObject &object(const char *key, const JsonObject &o) { return raw(key, o.text()); }
    // `v` goes in unescaped, so it must already be valid JSON.
    JsonObject &raw(const char *key, const std::string &v) {
        body_ += (body_.empty() ? "" : ", ") + quote(key) + ": " + v;
        return *this;
    }
    std::string text() const { return "{" + body_ + "}"; }

    static std::string quote(const std::string &s) {
        std::string out = "\"";
        // Taken as unsigned, bytes from 0x80 up do not pass for control characters, and UTF-8 text
        // goes through unchanged.
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
        return out + "\"";
    }

  private:
    std::string body_;
};

}  // namespace nibwell_cli

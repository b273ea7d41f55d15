// JSON helpers of the settings and list documents: parsing with the clock's
// error line, reading and writing integer members, owned texts.
#pragma once

#include <stdlib.h>

#include <memory>
#include <string>

#include <jansson.h>

extern "C" {

// Parses JSON text; null (and a line on the error stream) when it does not
// parse.
json_t *kvx_load_json(const char *text);

} // extern "C"

namespace kvx {

// Text allocated by jansson's dump functions.
struct JsonTextFree {
    void operator()(char *p) const { free(p); }
};
using JsonText = std::unique_ptr<char, JsonTextFree>;

// The JSON value in the file at `path`; null when the file cannot be read
// or does not parse.
json_t *load_json_file(const std::string &path);
// The object in the file at `path`; null when the file cannot be read, does
// not parse or holds something other than an object.
json_t *load_json_object_file(const std::string &path);

// The member as an int; `missing` when absent or not an integer.
int json_int_member(const json_t *obj, const char *key, int missing);
// Replaces the member in its place, or appends it.
void json_set_int_member(json_t *obj, const char *key, json_int_t value);

} // namespace kvx

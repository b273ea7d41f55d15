/*
 * Parses text and files into jansson values and reads or writes integer members. Each loader
 * builds on the simpler one, passes null up on failure and otherwise hands the caller a reference
 * to release.
 */
#include "kvx_settings_json.h"

#include <stdio.h>

#include "kvx_storage.h"

extern "C" json_t *kvx_load_json(const char *text)
{
    json_error_t error;
    json_t *root = json_loads(text, 0, &error);
    if (!root)
        fprintf(stderr, "json error on line %d: %s\n", error.line, error.text);
    return root;
}

namespace kvx {

json_t *load_json_file(const std::string &path)
{
    std::string text;
    if (!read_file(path, text))
        return nullptr;
    return kvx_load_json(text.c_str());
}

json_t *load_json_object_file(const std::string &path)
{
    json_t *doc = load_json_file(path);
    if (doc && !json_is_object(doc)) {
        json_decref(doc);
        doc = nullptr;
    }
    return doc;
}

int json_int_member(const json_t *obj, const char *key, int missing)
{
    json_t *v = json_object_get(obj, key);
    // A real such as 5.0 is not an integer and gives `missing`, as does a null object.
    return json_is_integer(v) ? static_cast<int>(json_integer_value(v)) : missing;
}

void json_set_int_member(json_t *obj, const char *key, json_int_t value)
{
    json_object_set_new(obj, key, json_integer(value));
}

} // namespace kvx

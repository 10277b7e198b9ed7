#pragma once
// The menus' uncommitted copy of the settings: what the player changed and
// has not applied yet, layered over the settings store. Only apply writes
// the store and the settings file.

#include <map>
#include <string>

#include "port/settings.h"

namespace brisandle::frontend {

class Draft {
public:
    explicit Draft(Settings* store = nullptr) : settings(store) {}

    // The pending value of key, else the store's value, else fallback.
    std::string get(const std::string& key, const std::string& fallback) const;
    // As the store's typed readers read a value (the same parse): the empty,
    // a malformed or an out-of-range value gives fallback.
    int get_int(const std::string& key, int fallback) const;
    bool get_bool(const std::string& key, bool fallback) const;

    // Makes value pending for key, unless the store holds exactly this value
    // (then the key is no longer pending). A key the store does not hold
    // always becomes pending, even with the empty value.
    void set(const std::string& key, const std::string& value);
    bool pending(const std::string& key) const;
    bool any_pending() const;

    // Stores every pending value in ascending key order, empties the draft
    // and saves the settings file (also when nothing was pending). True when
    // every value was stored and the file saved; otherwise false with the
    // reason in error when given. A value the store refuses (one that would
    // not read back the same from the file) is left out and named in the
    // reason; the others are stored and saved all the same.
    bool apply(std::string* error = nullptr);

    Settings* settings;                                // the store edited, not owned
    std::map<std::string, std::string> pending_values;  // changed and not applied, in byte order of the keys
};

}  // namespace brisandle::frontend

/*
 * Reads look in the pending map first and fall through to the store, while edits wait in that map
 * until they are applied together. The settings lock is taken for the direct lookup in the store's
 * map and for the storing loop. Without a store, edits can still be pending, but applying discards
 * them and fails.
 */
#include "port/frontend/draft.h"

#include <mutex>

namespace brisandle::frontend {

std::string Draft::get(const std::string& key, const std::string& fallback) const {
    const auto found = pending_values.find(key);
    if (found != pending_values.end()) return found->second;
    return settings != nullptr ? settings->get(key, fallback) : fallback;
}

int Draft::get_int(const std::string& key, int fallback) const {
    // A malformed pending value gives fallback, not the stored number it covers.
    return parse_int(get(key, "")).value_or(fallback);
}

bool Draft::get_bool(const std::string& key, bool fallback) const {
    return parse_bool(get(key, "")).value_or(fallback);
}

void Draft::set(const std::string& key, const std::string& value) {
    if (settings != nullptr) {
        std::lock_guard guard(Settings::lock());
        // find tells an absent key from one stored with an empty value; only the second can cancel
        // an edit.
        const auto stored = settings->values.find(key);
        if (stored != settings->values.end() && stored->second == value) {
            pending_values.erase(key);
            return;
        }
    }
    pending_values[key] = value;
}

bool Draft::pending(const std::string& key) const { return pending_values.count(key) != 0; }

bool Draft::any_pending() const { return !pending_values.empty(); }

bool Draft::apply(std::string* error) {
    if (settings == nullptr) {
        pending_values.clear();
        if (error != nullptr) *error = "no settings to apply to";
        return false;
    }
    std::string refused;
    {
        // Held across the whole loop, so code that takes the lock never sees half the changes.
        std::lock_guard guard(Settings::lock());
        for (const auto& [key, value] : pending_values) {
            if (!settings->set(key, value)) {
                if (!refused.empty()) refused += "; ";
                refused += "\"" + key + "\" not stored: " + Settings::refusal(key, value);
            }
        }
    }
    // Refused values go too, so a second apply does not retry them.
    pending_values.clear();
    std::string why;
    const bool saved = settings->save(&why);
    if (error != nullptr) {
        *error = refused;
        if (!saved) *error += (refused.empty() ? "" : "; ") + why;
    }
    return saved && refused.empty();
}

}  // namespace brisandle::frontend

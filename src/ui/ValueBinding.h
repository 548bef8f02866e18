#pragma once

#include "core/SettingsKey.h"

#include <QObject>
#include <QVariant>

#include <functional>

class Settings;

// A two-way binding a row edits without owning the value: read it, write it, and hear of
// changes made anywhere else (`observe` may be empty when nothing else changes the value).
template <typename T>
struct ValueBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
    // Calls `changed` on the context's thread after every change, for as long as it lives.
    std::function<void(QObject* context, std::function<void()> changed)> observe;
};

namespace SettingBindings {
// A flag of the catalogue, with the catalogue's default.
ValueBinding<bool> flag(Settings& settings, SettingsKey key);
// The stored value as written (number, text or flag), the catalogue's default when absent.
ValueBinding<QVariant> value(Settings& settings, SettingsKey key);
}

#pragma once

#include "core/SettingsKey.h"

#include <QObject>

#include <functional>

class Settings;

// A view follows one setting at once: `apply` runs now and again after every change of the
// key (from this program or from an edit of the settings file), on `context`'s thread, for as
// long as `context` lives.
namespace SettingsBinding {

void follow(QObject* context, SettingsKey key, std::function<void()> apply);
void follow(QObject* context, Settings& settings, SettingsKey key, std::function<void()> apply);

// The common case: a flag with the catalogue's default.
void followFlag(QObject* context, SettingsKey key, std::function<void(bool)> apply);
void followFlag(QObject* context, Settings& settings, SettingsKey key, std::function<void(bool)> apply);

}

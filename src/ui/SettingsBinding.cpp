/*
 * Connects a callback to the settings' change signal, filtered to one key's name, and runs it once
 * straight away. The flag variants wrap the callback so that it receives the key's current flag
 * value.
 */
#include "ui/SettingsBinding.h"

#include "core/Settings.h"

namespace SettingsBinding {

void follow(QObject* context, Settings& settings, SettingsKey key, std::function<void()> apply)
{
    const QString keyName = keyText(key);
    QObject::connect(&settings, &Settings::valueChanged, context, [keyName, apply](const QString& changed) {
        if (changed == keyName)
            apply();
    });
    apply();
}

void follow(QObject* context, SettingsKey key, std::function<void()> apply)
{
    follow(context, Settings::shared(), key, std::move(apply));
}

void followFlag(QObject* context, Settings& settings, SettingsKey key, std::function<void(bool)> apply)
{
    // The flag is read from the settings at each call; the change signal carries only the key's
    // name.
    follow(context, settings, key, [&settings, key, apply = std::move(apply)] { apply(settings.flag(key)); });
}

void followFlag(QObject* context, SettingsKey key, std::function<void(bool)> apply)
{
    followFlag(context, Settings::shared(), key, std::move(apply));
}

}

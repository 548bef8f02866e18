/*
 * Builds ValueBindings over the Settings store: each get reads the key, each set writes it, and
 * observe hears Settings::valueChanged but passes on only the notices whose key text matches the
 * bound key. All three functions hold the Settings by reference, so the store must outlive every
 * binding made here.
 */
#include "ui/ValueBinding.h"

#include "core/Settings.h"
#include "ui/SettingsBinding.h"

namespace SettingBindings {

namespace {
// The key text is computed once per observe call. The connection is tied to `context`, so it is
// dropped when that object is destroyed and never calls `changed` afterwards.
std::function<void(QObject*, std::function<void()>)> observer(Settings& settings, SettingsKey key)
{
    return [&settings, key](QObject* context, std::function<void()> changed) {
        const QString keyName = keyText(key);
        QObject::connect(&settings, &Settings::valueChanged, context, [keyName, changed = std::move(changed)](const QString& k) {
            if (k == keyName)
                changed();
        });
    };
}
}

ValueBinding<bool> flag(Settings& settings, SettingsKey key)
{
    return {[&settings, key] { return settings.flag(key); },
            [&settings, key](const bool& on) { settings.setValue(key, on); }, observer(settings, key)};
}

ValueBinding<QVariant> value(Settings& settings, SettingsKey key)
{
    return {[&settings, key] {
                const QJsonValue stored = settings.value(keyText(key));
                // An undefined value means nothing is stored under the key, so the catalogue's
                // default stands in until something is written.
                return (stored.isUndefined() ? definitionOf(key).defaultValue : stored).toVariant();
            },
            [&settings, key](const QVariant& chosen) { settings.setValue(key, QJsonValue::fromVariant(chosen)); },
            observer(settings, key)};
}

}

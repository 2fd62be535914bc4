#pragma once

#include <QMetaEnum>
#include <QString>

#include <type_traits>

/// The text form of a status value: the enumeration's name, a dot and the value's name
/// ("XrayStatus.connected"), both taken from the meta-object, so the texts cannot drift from
/// the values. The enumeration must be registered with Q_ENUM or Q_ENUM_NS.
template <typename Enum>
requires std::is_enum_v<Enum>
[[nodiscard]] QString statusText(Enum value)
{
    static_assert(QtPrivate::IsQEnumHelper<Enum>::Value, "register the enumeration with Q_ENUM");
    const auto meta = QMetaEnum::fromType<Enum>();
    return QString::fromLatin1(meta.enumName()) + u'.'
        + QString::fromLatin1(meta.valueToKey(static_cast<int>(value)));
}

/*
 * Finds a display name for the computer by trying the product name, then the marketing name of the
 * hardware model, then the model identifier itself. A candidate counts only if something is left
 * after cutting at a zero byte and trimming, so blank firmware texts fall through to the next one.
 * The winner is cut to a maximum length, and a platform text stands in when no candidate remains.
 */
#include "agent/session/device_model_name.h"

#include "agent/session/character_prefix.h"
#include "agent/session/platform_texts.h"
#include "platform/hardware_model/sysfs_hardware_model_source.h"

#include <QList>

namespace vantrel {

namespace {

// Counted in grapheme clusters by firstCharacters, not in bytes or UTF-16 units.
constexpr qsizetype kMaxModelNameLength = 64;

// Firmware texts may carry a terminating zero; only what comes before it counts.
QString decodeUpToZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

// QString::trimmed removes only whitespace; this also covers control and format characters such as
// the zero-width space U+200B, which would leave a name that looks empty.
bool isSpaceOrControl(char32_t codePoint)
{
    const auto category = QChar::category(codePoint);
    return QChar::isSpace(codePoint) || category == QChar::Other_Control || category == QChar::Other_Format;
}

QString trimmedWithControls(const QString& text)
{
    // Whole code points are needed because a character outside the basic plane takes two UTF-16
    // units, which could not be classified separately.
    const QList<uint> codePoints = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = codePoints.size();
    while (begin < end && isSpaceOrControl(codePoints.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrControl(codePoints.at(end - 1)))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + begin), end - begin);
}

} // namespace

std::optional<QString> readProductName(const HardwareModelSource& source)
{
    const auto bytes = source.productName();
    if (!bytes)
        return std::nullopt;
    return decodeUpToZero(*bytes);
}

QString readHardwareModel(const HardwareModelSource& source)
{
    const auto bytes = source.hardwareModel();
    if (!bytes)
        return {};
    return decodeUpToZero(*bytes).trimmed();
}

std::optional<QString> marketingNameForModel(const HardwareModelSource& source, const QString& model)
{
    return source.marketingName(model);
}

std::optional<QString> knownDeviceModelName(const HardwareModelSource& source)
{
    QString name;
    if (const auto product = readProductName(source))
        name = trimmedWithControls(*product);
    if (name.isEmpty()) {
        // The identifier itself when nothing better names it: it is what the firmware calls the model.
        const QString model = readHardwareModel(source);
        if (!model.isEmpty()) {
            if (const auto marketing = marketingNameForModel(source, model))
                name = trimmedWithControls(*marketing);
            if (name.isEmpty())
                name = trimmedWithControls(model);
        }
    }
    if (name.isEmpty())
        return std::nullopt;
    return firstCharacters(name, kMaxModelNameLength);
}

QString deviceModelName(const HardwareModelSource& source)
{
    return knownDeviceModelName(source).value_or(platformText(PlatformText::unknownModelName));
}

QString deviceModelName()
{
    return deviceModelName(SysfsHardwareModelSource());
}

} // namespace vantrel

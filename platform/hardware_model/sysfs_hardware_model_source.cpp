/*
 * Reads the computer's model name from device-tree and DMI files below a root folder and builds a
 * marketing name from the DMI fields. File access goes through read(), which gives none on
 * failure; dmiField() adds trimming and drops fill-in texts. hardwareModel() hands its bytes up
 * untrimmed and trims a copy just for the fill-in test. Nothing is cached, so each call reads
 * again.
 */
#include "platform/hardware_model/sysfs_hardware_model_source.h"

#include <QDir>
#include <QFile>

namespace vantrel {

namespace {

// A longer file is cut at this size without an error.
constexpr qint64 kMaxFieldSize = 4096;

// Texts that firmware vendors leave in DMI fields they did not fill in.
bool isFillInText(const QString& text)
{
    static const QStringList kFillIns = {
        QStringLiteral("To Be Filled By O.E.M."),
        QStringLiteral("System Product Name"),
        QStringLiteral("System manufacturer"),
        QStringLiteral("System Version"),
        QStringLiteral("Default string"),
        QStringLiteral("Not Applicable"),
        QStringLiteral("O.E.M."),
        QStringLiteral("None"),
    };
    // The whole text must match, so "Nonesuch 5" is kept although it begins with "None".
    return kFillIns.contains(text, Qt::CaseInsensitive);
}

} // namespace

SysfsHardwareModelSource::SysfsHardwareModelSource(QString root)
    : m_root(std::move(root))
{ }

std::optional<QByteArray> SysfsHardwareModelSource::productName() const
{
    return read("proc/device-tree/model");
}

std::optional<QByteArray> SysfsHardwareModelSource::hardwareModel() const
{
    auto bytes = read("sys/class/dmi/id/product_name");
    if (bytes && isFillInText(QString::fromUtf8(*bytes).trimmed()))
        return std::nullopt;
    return bytes;
}

std::optional<QString> SysfsHardwareModelSource::marketingName(const QString& model) const
{
    const QString trimmedModel = model.trimmed();
    const auto vendor = dmiField("sys_vendor");
    if (trimmedModel.isEmpty() || isFillInText(trimmedModel) || !vendor)
        return std::nullopt;
    // Apple keeps a model identifier such as "MacBookPro16,1" in the product name and its family's name in
    // the family.
    if (vendor->startsWith(QLatin1String("Apple")))
        return dmiField("product_family");
    // Lenovo keeps a machine-type code in the product name and the model's name in the version.
    if (vendor->compare(QLatin1String("LENOVO"), Qt::CaseInsensitive) == 0) {
        // Without a usable version this falls through to the general rule: product "20AB" then
        // gives "LENOVO 20AB".
        if (const auto version = dmiField("product_version"))
            return QStringLiteral("Lenovo ") + *version;
    }
    // Keeps the vendor from appearing twice: with vendor "Acer", "Acer Aspire" stays as it is and
    // "Aspire" becomes "Acer Aspire".
    if (trimmedModel.startsWith(*vendor, Qt::CaseInsensitive))
        return trimmedModel;
    return *vendor + QLatin1Char(' ') + trimmedModel;
}

std::optional<QByteArray> SysfsHardwareModelSource::read(const char* relativePath) const
{
    // The relative path must not begin with a slash: QDir::filePath() returns an absolute path
    // unchanged, which would bypass the root.
    QFile file(QDir(m_root).filePath(QLatin1String(relativePath)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxFieldSize);
    // A failed read also gives an empty array; the error state tells it from an empty file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QString> SysfsHardwareModelSource::dmiField(const char* name) const
{
    const auto bytes = read(QByteArray("sys/class/dmi/id/").append(name).constData());
    if (!bytes)
        return std::nullopt;
    const QString text = QString::fromUtf8(*bytes).trimmed();
    if (text.isEmpty() || isFillInText(text))
        return std::nullopt;
    return text;
}

} // namespace vantrel

#include "agent/views/popover/brand_fonts.h"

#include <QFontDatabase>
#include <QResource>
#include <QStringList>

#include <cmath>

namespace vantrel {

namespace {

QString& brandFamily()
{
    static QString family = QStringLiteral("Sora");
    return family;
}

QString& systemFamily()
{
    static QString family = QStringLiteral("Inter");
    return family;
}

QString registerFont(const QString& path)
{
    // The font database keeps what it is given for the life of the process: the program's own pages of an
    // uncompressed font, rather than a copy of them on the heap.
    const QResource resource(path);
    const QByteArray data = resource.compressionAlgorithm() == QResource::NoCompression
        ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
        : resource.uncompressedData();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
}

} // namespace

void registerBrandFonts()
{
    if (const QString family = registerFont(QStringLiteral(":/fonts/Sora-SemiBold.otf")); !family.isEmpty())
        brandFamily() = family;
    for (const char* weight : {"Regular", "Medium", "SemiBold", "Bold"}) {
        const QString family = registerFont(QStringLiteral(":/fonts/Inter-%1.otf").arg(QLatin1String(weight)));
        if (!family.isEmpty())
            systemFamily() = family;
    }
}

QFont brandFont(double size)
{
    QFont font(brandFamily());
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

QFont systemFont(double size, QFont::Weight weight)
{
    QFont font(systemFamily());
    font.setWeight(weight);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace vantrel

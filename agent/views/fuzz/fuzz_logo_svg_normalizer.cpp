// Downloaded logos are hostile input: every pass of the normaliser must end, stay in bounds and keep its
// promises on any bytes.
#include "agent/views/popover/logo_svg_normalizer.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

namespace {

// Stateless makes a sequence cut off at the end count as an error instead of waiting for more
// bytes. The unused string matters: decoding happens when the result is converted to it.
bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vantrel;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool utf8 = isUtf8(bytes);

    for (const bool dark : {false, true}) {
        const QByteArray normalized = normalizeLogoSVG(bytes, dark);
        // Valid UTF-8 must stay valid; any other input must come back byte for byte.
        check(utf8 ? isUtf8(normalized) : normalized == bytes);
    }
    isSVGData(bytes);
    if (!utf8)
        check(!usesClipPath(bytes) && !extractEmbeddedRaster(bytes));
    if (const auto raster = extractEmbeddedRaster(bytes))
        check(!raster->isEmpty());

    // Invalid bytes become replacement characters, so the string passes below run on every input.
    const QString text = QString::fromUtf8(bytes);
    const QString stripped = stripMediaBlocks(text);
    check(stripped.size() <= text.size());
    // Tries each opening brace, nested ones included. In "a{b}" the brace at 1 must pair with 3;
    // an unmatched one may give no index.
    for (qsizetype open = text.indexOf(u'{'); open >= 0; open = text.indexOf(u'{', open + 1)) {
        if (const auto close = matchingBraceIndex(text, open))
            check(*close > open && text.at(*close) == u'}');
    }
    if (const auto url = resolveLogoURL(text, QStringLiteral("https://app.example")))
        check(url->isValid());
    referencesExternalResource(text);
    return 0;
}

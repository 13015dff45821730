#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantrel {

// Fill rules read from a logo's style text. A fill is kept exactly as written, trimmed.
struct LogoFillRules
{
    std::optional<QString> rootFill;
    QMap<QString, QString> classFills;
    QMap<QString, QString> tagFills;

    bool operator==(const LogoFillRules&) const = default;
};

// Recognising and choosing the logo's decoding path.
bool isSVGData(const QByteArray& data);
bool usesClipPath(const QByteArray& data);
std::optional<QByteArray> extractEmbeddedRaster(const QByteArray& data);

// Writes the logo's style fills into its elements for the light or dark appearance. Bytes that are not
// UTF-8 come back unchanged.
QByteArray normalizeLogoSVG(const QByteArray& data, bool dark);

// The scanner behind the normaliser: plain text passes, no style-sheet or XML parsing.
LogoFillRules parseLogoStyles(const QString& text, bool dark);
LogoFillRules parseFillRules(const QString& text);
QString stripMediaBlocks(const QString& text);
std::optional<QString> colorSchemeBlock(const QString& text, const QString& scheme);
std::optional<qsizetype> matchingBraceIndex(const QString& text, qsizetype openIndex);
std::optional<QString> selectorClassName(const QString& context);
std::optional<QString> selectorTagName(const QString& context);
QString applyRootFill(const QString& text, const QString& fill);
QString applyTagFill(const QString& text, const QString& tagName, const QString& fill);
QString applyClassFill(const QString& text, const QString& className, const QString& fill);

// A catalog logo address as a web address: absolute http(s), or a "/" path on `base`.
std::optional<QUrl> resolveLogoURL(const QString& raw, const QString& base);

// True when the SVG names anything outside itself (a file, a web address, an imported style sheet);
// such a logo is never handed to a renderer.
bool referencesExternalResource(const QString& text);

} // namespace vantrel

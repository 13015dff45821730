// Renders every view state of the agent offscreen from fakes, for review and as a test that each state
// renders without a Qt warning and without a layout fault: text that does not fit, a widget its parent
// clips, content scrolled away without a cue. Usage: vantrel_gallery [--out DIR] [--only TEXT]
#include "tools/gallery/gallery_registry.h"
#include "tools/gallery/gallery_renderer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int> g_warnings {0};

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++g_warnings;
    std::fprintf(stderr, "%s%s\n", context.category && qstrcmp(context.category, "default") ? context.category : "",
        qPrintable(message));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Counted from here on: what the platform says while starting up is not about the views.
    qInstallMessageHandler(recordMessage);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the shots and sheets."),
        QStringLiteral("dir"), QStringLiteral("gallery"));
    parser.addOption(outOption);
    const QCommandLineOption onlyOption(QStringLiteral("only"),
        QStringLiteral("Renders only the states whose \"group/state\" contains this text."), QStringLiteral("text"));
    parser.addOption(onlyOption);
    parser.process(app);

    vantrel::gallery::GalleryRegistry registry;
    vantrel::gallery::registerBrandStates(registry);
    vantrel::gallery::registerLogoStates(registry);
    vantrel::gallery::registerProtectionStates(registry);
    vantrel::gallery::registerRequestStates(registry);
    vantrel::gallery::registerPopoverStates(registry);
    vantrel::gallery::registerIllustrationStates(registry);
    vantrel::gallery::registerPairingStates(registry);
    vantrel::gallery::registerOnboardingStates(registry);
    if (parser.isSet(onlyOption))
        registry.keepOnly(parser.value(onlyOption));

    const QDir out(parser.value(outOption));
    out.mkpath(QStringLiteral("."));
    int faults = 0;
    const int unready = vantrel::gallery::renderGallery(registry, out, faults);
    std::fprintf(stderr, "gallery: %zu states rendered into %s, %d warnings, %d not ready, %d layout faults\n",
        registry.states().size(), qPrintable(out.absolutePath()), g_warnings.load(), unready, faults);
    return g_warnings == 0 && unready == 0 && faults == 0 ? 0 : 1;
}

/*
 * Maps the session's values to what the pairing screen shows. It touches no widget and keeps
 * nothing between calls, so the view can compare a new model with the one before to find what
 * changed.
 */
#include "agent/views/linking/link_pro_model.h"

#include "agent/session/platform_texts.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

const QString kLinkPath = QStringLiteral("/link");

QString tr(const char* text)
{
    return QCoreApplication::translate("LinkProView", text);
}

// The code spelled out one character at a time for assistive technology.
QString spelledOut(const QString& code)
{
    QStringList characters;
    for (const QChar c : code)
        characters.append(QString(c));
    return characters.join(QLatin1Char(' '));
}

} // namespace

LinkProModel linkProModel(const LinkProInputs& inputs)
{
    LinkProModel model;
    model.showsSetupCard = inputs.isLinked;
    model.heading = platformText(inputs.isLinked ? PlatformText::linkedHeading : PlatformText::linkHeading);
    model.subtitle = platformText(inputs.isLinked ? PlatformText::linkedSubtitle : PlatformText::linkSubtitle);

    // Only the shown text loses the scheme; linkPage keeps it, as it has to be a complete address.
    model.linkText = QString(inputs.webOrigin).remove(QStringLiteral("https://")) + kLinkPath;
    model.linkPage = QUrl(inputs.webOrigin + kLinkPath);
    // A code outranks an error: with both set, the slot keeps the code and the error shows on its
    // own line. With neither, the slot stays at gettingCode.
    if (inputs.userCode) {
        model.codeSlot = LinkProModel::CodeSlot::code;
        model.code = *inputs.userCode;
        model.codeAccessibleName = tr("Code %1").arg(spelledOut(*inputs.userCode));
    } else if (inputs.linkError) {
        model.codeSlot = LinkProModel::CodeSlot::placeholder;
    }
    model.showsWaitingLine = inputs.userCode && !inputs.linkError;

    // Once linked, a linkError that is still set is ignored and both buttons stay off.
    if (!inputs.isLinked) {
        model.errorLine = inputs.linkError;
        model.showsTryAgain = inputs.linkError.has_value();
        model.showsCancel = true;
    }
    return model;
}

} // namespace vantrel

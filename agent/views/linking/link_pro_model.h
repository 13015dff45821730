#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vantrel {

// What the pairing screen reads of the session, and the web site it sends the user to.
struct LinkProInputs
{
    bool isLinked = false;
    std::optional<QString> userCode;
    std::optional<QString> linkError;
    // Scheme and host of the service's web site.
    QString webOrigin;
};

struct LinkProModel
{
    // What the pairing card's code slot holds.
    enum class CodeSlot {
        gettingCode,
        code,
        // The attempt failed before a code was issued.
        placeholder,
    };

    QString heading;
    QString subtitle;
    // The set-up card stands in place of the pairing card.
    bool showsSetupCard = false;

    QString linkText;
    QUrl linkPage;
    CodeSlot codeSlot = CodeSlot::gettingCode;
    QString code;
    QString codeAccessibleName;
    bool showsWaitingLine = false;

    std::optional<QString> errorLine;
    bool showsTryAgain = false;
    bool showsCancel = false;

    bool operator==(const LinkProModel&) const = default;
};

LinkProModel linkProModel(const LinkProInputs& inputs);

} // namespace vantrel

#pragma once

#include <QWidget>

namespace vantrel {

class UrlOpener;

// The welcome carousel's last page, where the user starts linking: the breathing shield, the heading,
// the managed set-up notice, the card with "Link to Vantrel Pro" and the legal links. It keeps no state.
class LinkWallPage : public QWidget
{
    Q_OBJECT

public:
    // `managedNotice` (taken as a child) shows what the managed set-up needs, or nothing; `opener` opens
    // the legal pages, the desktop's browser when none is given.
    explicit LinkWallPage(QWidget* managedNotice, UrlOpener* opener = nullptr, QWidget* parent = nullptr);

signals:
    // "Link to Vantrel Pro" was pressed.
    void linkRequested();
};

} // namespace vantrel

#pragma once

#include <QStringList>
#include <QWidget>

namespace vantrel {

// Instructions as a numbered list on `Canvas`: each step's number in a `Brand` circle beside its text.
// Each row is read as "Step n: text".
class NumberedSteps : public QWidget
{
    Q_OBJECT

public:
    explicit NumberedSteps(const QStringList& steps, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel

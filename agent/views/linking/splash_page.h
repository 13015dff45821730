#pragma once

#include <QWidget>

#include <functional>

namespace vantrel {

// One welcome page that explains the product: an illustration above an upper-cased eyebrow, a title and
// a paragraph, all centred.
class SplashPage : public QWidget
{
    Q_OBJECT

public:
    using StageBuilder = std::function<QWidget*()>;

    SplashPage(const QString& eyebrow, const QString& title, const QString& subtitle, const StageBuilder& stage,
        double stageHeight, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_stageSlot;
    QWidget* m_stage;
};

} // namespace vantrel

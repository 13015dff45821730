#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace vantrel {

// A warning in `Danger` tones: the triangle, an optional bold title and a message that wraps onto as many
// lines as it needs. Takes the whole width offered; its height follows from the width.
class NoticeBanner : public QWidget
{
    Q_OBJECT

public:
    NoticeBanner(std::optional<QString> title, QString message, QWidget* parent = nullptr);

    const QString& message() const { return m_message; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Where the parts sit for a width; painting and measuring share it.
    struct Layout
    {
        QRectF symbol;
        std::optional<QRectF> title;
        QRectF message;
        double height = 0;
    };
    Layout layoutFor(double width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_title;
    QString m_message;
};

} // namespace vantrel

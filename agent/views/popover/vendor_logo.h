#pragma once

#include "core/kit/task_slot.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

namespace vantrel {

class VendorLogoCache;

// An AI service's logo in a rounded square of `size`, with the first letter of its name as a monogram
// until, and unless, the image is available. Loads again whenever the address, the whole size or the
// appearance changes; a failed load brings the monogram back.
class VendorLogo : public QWidget
{
    Q_OBJECT

public:
    VendorLogo(QString url, QString name, double size, QWidget* parent = nullptr, VendorLogoCache* cache = nullptr);

    void setLogo(QString url, QString name, double size);
    // Drawn on a `Brand` fill, as in a chosen row: the square turns `OnBrand` under the logo, and the monogram's
    // letter `Brand`, so that neither melts into the fill around it.
    void setOnBrand(bool onBrand);

    const std::optional<QImage>& image() const { return m_image; }
    bool isLoading() const { return m_loading; }
    // The key of the running load: address, "|", "d" or "l", "|", the size truncated to a whole number.
    static QString loadKey(const QString& url, bool dark, double size);
    // The first character of the name, upper-cased; empty for an empty name.
    static QString monogram(const QString& name);
    static double cornerRadius(double size);
    static constexpr double kFallbackSize = 38;

    QSize sizeHint() const override;

signals:
    // A load ended; `image()` holds its result.
    void imageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restartLoadIfNeeded();
    static QCoro::Task<> load(
        QPointer<VendorLogo> view, VendorLogoCache* cache, QString url, double size, bool dark, CancelToken token);

    QString m_url;
    QString m_name;
    double m_size;
    bool m_onBrand = false;
    VendorLogoCache* m_cache;
    std::optional<QImage> m_image;
    QString m_loadKey;
    bool m_loading = false;
    TaskSlot m_loadSlot;
};

} // namespace vantrel

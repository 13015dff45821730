/*
 * Tests auditView, which returns a line of text for a fault it finds in a view: text without
 * enough room, a widget or shadow cut off by its parent, or content scrolled away with no bar to
 * show it. An empty list means no fault. The tests build a small window, audit it and in most
 * cases alter it so that a fault appears or goes away. Where a fault is expected the number of
 * lines is checked, so a surplus report fails too.
 */
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_label.h"
#include "agent/views/popover/clamped_text.h"
#include "agent/views/scroll_cue.h"
#include "tools/gallery/gallery_audit.h"

#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::gallery;

namespace {

const QString kLongText = QStringLiteral("The request could not be sent. Check your connection and try again.");

// A window of a fixed size with one view of the case in it.
struct Scene
{
    // Widgets given root as their parent are deleted along with it, so the tests create them with
    // plain new.
    QWidget root;

    Scene() { root.resize(400, 300); }
    QStringList audit() { return auditView(root); }
};

TEST(GalleryAudit, TextThatDoesNotFitIsReportedAndTextThatElidesByDesignIsNot)
{
    registerBrandFonts();
    {
        Scene scene;
        auto* label = new BrandLabel(systemFont(13), BrandColor::Danger, true, &scene.root);
        label->setText(kLongText);
        // The height is asked for at the same width of 300 that the label gets, so the wrapped
        // lines just fit; half of it below is then too little.
        label->setGeometry(0, 0, 300, label->heightForWidth(300));
        EXPECT_EQ(scene.audit(), QStringList()) << "as high as its lines";
        label->resize(300, label->heightForWidth(300) / 2);
        const QStringList faults = scene.audit();
        // This has to stop the test on failure, because first() must not be called on an empty
        // list.
        ASSERT_EQ(faults.size(), 1);
        EXPECT_TRUE(faults.first().contains(QStringLiteral("needs"))) << faults.first().toStdString();
    }
    {
        Scene scene;
        auto* title = new BrandLabel(systemFont(13), BrandColor::Ink, false, &scene.root);
        title->setText(kLongText);
        title->setGeometry(0, 0, 120, 20);
        EXPECT_EQ(scene.audit().size(), 1) << "a line that does not wrap, narrower than its text";
    }
    {
        Scene scene;
        auto* field = new QLineEdit(&scene.root);
        field->setPlaceholderText(kLongText);
        field->setText(kLongText + kLongText);
        field->setGeometry(0, 0, 120, field->sizeHint().height());
        auto* clamped = new ClampedText(systemFont(13), BrandColor::Ink, 2, &scene.root);
        clamped->setText(kLongText + kLongText);
        clamped->setGeometry(0, 40, 120, clamped->heightForWidth(120));
        EXPECT_EQ(scene.audit(), QStringList()) << "a field's text and a clamped text elide by design";
    }
}

TEST(GalleryAudit, AWidgetOrAVisibleShadowPastItsParentIsReported)
{
    Scene scene;
    auto* parent = new QWidget(&scene.root);
    parent->setGeometry(0, 0, 200, 100);
    auto* child = new QWidget(parent);
    // The right edge lies at 150 + 80 = 230 in a parent 200 wide, hence the 30 in the expected
    // message; the other three sides stay inside.
    child->setGeometry(150, 10, 80, 20);
    QStringList faults = scene.audit();
    ASSERT_EQ(faults.size(), 1);
    EXPECT_TRUE(faults.first().contains(QStringLiteral("is clipped by its parent by 0 left, 0 top, 30 right")))
        << faults.first().toStdString();

    // The child now fits exactly, so anything that still reaches past the parent belongs to the
    // shadow.
    child->setGeometry(0, 0, 200, 40);
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(QColor(0, 0, 0, 70));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    // The child takes ownership of the effect.
    child->setGraphicsEffect(shadow);
    faults = scene.audit();
    ASSERT_EQ(faults.size(), 1) << "flush with its parent's edges, the shadow is cut";
    EXPECT_TRUE(faults.first().contains(QStringLiteral("its shadow is cut"))) << faults.first().toStdString();

    // Only 20 pixels are left at the sides while a blur radius of 24 can reach further, so the
    // audit has to weigh how visible the cut part is, not merely whether something is cut.
    child->setGeometry(20, 20, 160, 40);
    EXPECT_EQ(scene.audit(), QStringList()) << "with room around it, what is cut is too faint to see";

    EXPECT_EQ(auditView(scene.root, false), QStringList()) << "clipping left out";
}

TEST(GalleryAudit, ContentScrolledAwayNeedsABarInSight)
{
    Scene scene;
    auto* area = new QScrollArea(&scene.root);
    // With both bars switched off, nothing shows that 600 pixels of content sit in an area 200
    // high.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setFixedSize(200, 600);
    area->setWidget(content);
    area->setGeometry(0, 0, 220, 200);
    scene.root.show();
    QStringList faults = scene.audit();
    ASSERT_EQ(faults.size(), 1);
    EXPECT_TRUE(faults.first().contains(QStringLiteral("scrolled away"))) << faults.first().toStdString();

    new ScrollCue(*area, scene.root, 6, 0);
    EXPECT_EQ(scene.audit(), QStringList()) << "a bar that stands for the area's own";

    // Content of 100 fits the area of 200, so there is nothing to scroll and no bar is called for.
    content->setFixedSize(200, 100);
    EXPECT_EQ(scene.audit(), QStringList()) << "nothing scrolled away";
}

} // namespace

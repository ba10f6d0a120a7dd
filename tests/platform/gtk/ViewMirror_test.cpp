// The widget tree follows the view tree: geometry, visibility, text, images,
// subviews and their order, views that go away.
#include <gtest/gtest.h>

#include <cmath>

#include "MirrorFixture.h"
#include "platform/foundation/AppContainer.h"
#include "platform/gtk/ContentAdapter.h"
#include "platform/ui/Button.h"
#include "platform/ui/DrawnView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"

namespace tdl::testing {
namespace {

using ViewMirrorTest = MirrorFixture;

// Lists the widget's direct children in GTK's sibling order, first to last, which the tests
// compare with the model's subview order.
std::vector<GtkWidget*> childBoxes(GtkWidget* box) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c))
        out.push_back(c);
    return out;
}

// The widget drawn to a texture: its middle row as 0xAARRGGBB per pixel
// (empty when it could not be drawn).
std::vector<uint32_t> middleRowOf(GtkWidget* widget) {
    // A null texture gives an empty row, which callers poll on or treat as not drawn yet.
    GdkTexture* shot = renderWidgetToTexture(widget);
    if (!shot) return {};
    const int w = gdk_texture_get_width(shot), h = gdk_texture_get_height(shot);
    // The download stride is w * 4 bytes, so rows are packed with no padding and row y starts at y
    // * w * 4.
    std::vector<guchar> px(static_cast<size_t>(w * h * 4));
    gdk_texture_download(shot, px.data(), static_cast<gsize>(w * 4));
    g_object_unref(shot);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        // Reads row h / 2; for a 40-pixel-high widget that is row 20, so pixel x sits at byte 20 *
        // w * 4 + x * 4. The four bytes are reordered into alpha, red, green, blue from the top
        // byte down.
        const guchar* p = &px[static_cast<size_t>((h / 2) * w * 4 + x * 4)];  // BGRA in memory
        row[static_cast<size_t>(x)] =
            (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    return row;
}

// The mirror applies changes in an idle update, so positions are polled with waitFor; the inner
// box lands at the outer origin plus its own, 10 + 5 = 15 and 40 + 6 = 46.
TEST_F(ViewMirrorTest, BoxesSitAtTheModelFramesAndFollowChanges) {
    auto outer = std::make_shared<View>(Rect(10, 40, 200, 150));
    auto inner = std::make_shared<View>(Rect(5, 6, 50, 20));
    outer->addSubview(inner);
    window->addSubview(outer);
    ASSERT_TRUE(waitFor([&] { return screenRectOf(*inner) == Rect(15, 46, 50, 20); }))
        << "inner at " << screenRectOf(*inner).x() << "," << screenRectOf(*inner).y();
    EXPECT_EQ(screenRectOf(*outer), Rect(10, 40, 200, 150));

    struct Case {
        Rect frame;
        Rect expectedInner;  // on screen
    };
    // Each expected position is the outer frame's origin plus (5, 6); for (-20, 30) that gives
    // (-15, 36), so negative origins are carried through unclamped.
    const Case cases[] = {
        {Rect(0, 0, 320, 480), Rect(5, 6, 50, 20)},
        {Rect(100, 200, 10, 10), Rect(105, 206, 50, 20)},  // a child may stick out of a small parent
        {Rect(-20, 30, 100, 100), Rect(-15, 36, 50, 20)},
    };
    for (const Case& c : cases) {
        outer->setFrame(c.frame);
        inner->setFrame(Rect(5, 6, 50, 20));  // outer's autoresizing must not move it
        EXPECT_TRUE(waitFor([&] {
            return screenRectOf(*outer) == c.frame && screenRectOf(*inner) == c.expectedInner;
        })) << "frame "
            << c.frame.x() << "," << c.frame.y() << " gave " << screenRectOf(*inner).x() << ","
            << screenRectOf(*inner).y();
    }
}

// The row sits at content y 300 in a scroll view at y 100, so 400 on screen; an offset of 250
// moves it to 100 + 300 - 250 = 150.
TEST_F(ViewMirrorTest, BoundsOriginScrollsTheContent) {
    auto scroll = std::make_shared<ScrollView>(Rect(0, 100, 320, 200));
    scroll->setContentSize(Size{320, 1000});
    auto row = std::make_shared<View>(Rect(0, 300, 320, 44));
    scroll->addSubview(row);
    window->addSubview(scroll);
    ASSERT_TRUE(waitFor([&] { return screenRectOf(*row) == Rect(0, 400, 320, 44); }));
    scroll->setContentOffset(Point{0, 250});
    EXPECT_TRUE(waitFor([&] { return screenRectOf(*row) == Rect(0, 150, 320, 44); }))
        << "row at y " << screenRectOf(*row).y();
}

// Transforms act about the centre (160, 240); the expected rectangles are the bounding boxes of
// the turned or scaled box.
TEST_F(ViewMirrorTest, TransformsTurnAndScaleTheBoxAroundItsCentre) {
    auto v = std::make_shared<View>(Rect(110, 230, 100, 20));  // centre (160, 240)
    window->addSubview(v);
    struct Case {
        AffineTransform t;
        Rect expected;  // bounding box on screen
    };
    // A quarter turn swaps 100 by 20 into 20 by 100 around the centre, origin (150, 190); scale
    // (2, 0.5) gives 200 by 10, origin (60, 235); identity restores the frame.
    const Case cases[] = {
        {AffineTransform::rotation(M_PI / 2), Rect(150, 190, 20, 100)},
        {AffineTransform::scale(2, 0.5), Rect(60, 235, 200, 10)},
        {AffineTransform::identity(), Rect(110, 230, 100, 20)},
    };
    for (const Case& c : cases) {
        v->setTransform(c.t);
        EXPECT_TRUE(waitFor([&] {
            Rect r = screenRectOf(*v);
            // A tolerance of half a point absorbs the rounding of sine and cosine for the quarter
            // turn.
            return std::abs(r.x() - c.expected.x()) < 0.5 && std::abs(r.y() - c.expected.y()) < 0.5 &&
                   std::abs(r.width() - c.expected.width()) < 0.5 &&
                   std::abs(r.height() - c.expected.height()) < 0.5;
        })) << screenRectOf(*v).x()
            << "," << screenRectOf(*v).y() << " " << screenRectOf(*v).width() << "x"
            << screenRectOf(*v).height();
    }
}

// settle runs the pending update first, since the view has no box until the mirror has seen it.
TEST_F(ViewMirrorTest, HiddenAlphaAndInteractionReachTheBox) {
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    window->addSubview(v);
    settle();
    GtkWidget* box = mirror().widgetForView(v.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(box));

    v->setHidden(true);
    v->setAlpha(0.25);
    v->setUserInteractionEnabled(false);
    // After flush the three changes are expected on the same box, so it is updated in place rather
    // than rebuilt.
    shell->flush();
    EXPECT_FALSE(gtk_widget_get_visible(box));
    EXPECT_NEAR(gtk_widget_get_opacity(box), 0.25, 1.0 / 255);  // GTK keeps 8 bits
    EXPECT_FALSE(gtk_widget_get_can_target(box));

    v->setHidden(false);
    v->setAlpha(1);
    shell->flush();
    EXPECT_TRUE(gtk_widget_get_visible(box));
    EXPECT_NEAR(gtk_widget_get_opacity(box), 1.0, 1.0 / 255);
}

// Screen readers hear a control's accessible name; the pointer shows it as a
// tooltip where the control shows no text; what cannot be seen is not announced.
TEST_F(ViewMirrorTest, ControlsCarryTheirNamesAndInvisibleViewsLeaveTheAccessibilityTree) {
    // The back button has an accessible name but no title, so its name is expected as a tooltip
    // too; the cancel button shows a title, which becomes its name with no tooltip.
    auto back = std::make_shared<Button>(Rect(0, 30, 32, 32));
    back->setAccessibilityLabel("Back");
    auto cancel = std::make_shared<Button>(Rect(40, 30, 60, 32));
    cancel->setTitle("Cancel");
    // Alpha 0 hides the box just as setHidden does, which is checked further down.
    cancel->setAlpha(0);
    auto field = std::make_shared<TextField>(Rect(0, 70, 200, 31));
    // A text field with a placeholder and no accessibility label is expected to be named by its
    // placeholder.
    field->setPlaceholder("Enter Url");
    for (auto& v : std::vector<std::shared_ptr<View>>{back, cancel, field}) window->addSubview(v);
    settle();
    auto accessible = [&](const std::shared_ptr<View>& v) {
        return GTK_ACCESSIBLE(mirror().contentWidgetForView(v.get()));
    };
    // gtk_test_accessible_check_property returns null on a match and an owned message otherwise,
    // so an empty string means success and a failure prints GTK's message.
    auto labelIs = [&](const std::shared_ptr<View>& v, const char* name) {
        char* err = gtk_test_accessible_check_property(accessible(v), GTK_ACCESSIBLE_PROPERTY_LABEL, name);
        std::string message = err ? err : "";
        g_free(err);
        return message;
    };
    EXPECT_EQ(labelIs(back, "Back"), "");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(mirror().contentWidgetForView(back.get())), "Back");
    EXPECT_EQ(labelIs(cancel, "Cancel"), "");
    EXPECT_EQ(gtk_widget_get_tooltip_text(mirror().contentWidgetForView(cancel.get())), nullptr);
    EXPECT_EQ(labelIs(field, "Enter Url"), "");

    // Transparent is out of the tree, as hidden is; shown again, it is back.
    GtkWidget* cancelBox = mirror().widgetForView(cancel.get());
    EXPECT_FALSE(gtk_widget_get_visible(cancelBox));
    EXPECT_FALSE(gtk_widget_is_visible(mirror().contentWidgetForView(cancel.get())));
    cancel->setAlpha(1);
    // The back button is hidden and renamed in the same update: its content widget must stop being
    // visible while its name and tooltip still follow the new label.
    back->setHidden(true);
    back->setAccessibilityLabel("Previous Page");
    shell->flush();
    EXPECT_TRUE(gtk_widget_get_visible(cancelBox));
    EXPECT_FALSE(gtk_widget_is_visible(mirror().contentWidgetForView(back.get())));
    EXPECT_EQ(labelIs(back, "Previous Page"), "");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(mirror().contentWidgetForView(back.get())), "Previous Page");
}

// A slider says its value as its screen words it, following the value; a
// label with no text is left out of the accessibility tree until it has some.
TEST_F(ViewMirrorTest, SlidersSayTheirValueAsTextAndEmptyLabelsAreSilent) {
    // The slider's accessible value comes from the given function, not from its number alone.
    auto speed = std::make_shared<Slider>(Rect(0, 30, 200, 20));
    speed->setAccessibilityLabel("Playback speed");
    speed->setMinimumValue(0.5f);
    speed->setMaximumValue(2.5f);
    speed->setValue(1.0f);
    speed->setAccessibilityValueText(
        [](const Slider& s) { return std::to_string(int(s.value() * 100 + 0.5f)) + " percent"; });
    // The artist label never gets text before the first update, so it starts out silent; the title
    // has text.
    auto artist = std::make_shared<Label>(Rect(0, 60, 200, 20));
    auto title = std::make_shared<Label>(Rect(0, 90, 200, 20));
    title->setText("Alpha");
    for (auto& v : std::vector<std::shared_ptr<View>>{speed, artist, title}) window->addSubview(v);
    settle();
    auto widget = [&](const std::shared_ptr<View>& v) {
        return GTK_ACCESSIBLE(mirror().contentWidgetForView(v.get()));
    };
    auto valueTextIs = [&](const char* text) {
        char* err =
            gtk_test_accessible_check_property(widget(speed), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, text);
        std::string message = err ? err : "";
        g_free(err);
        return message;
    };
    // A label counts as silent only when the hidden state is set at all and its value is true.
    auto silent = [&](const std::shared_ptr<View>& v) {
        if (!gtk_test_accessible_has_state(widget(v), GTK_ACCESSIBLE_STATE_HIDDEN)) return false;
        char* err = gtk_test_accessible_check_state(widget(v), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE);
        g_free(err);
        return err == nullptr;
    };
    EXPECT_EQ(valueTextIs("100 percent"), "");
    speed->setValue(1.5f);
    shell->flush();
    EXPECT_EQ(valueTextIs("150 percent"), "");
    EXPECT_TRUE(silent(artist));
    EXPECT_FALSE(silent(title));
    // Giving the empty label text and emptying the other swaps which one is silent after the
    // update.
    artist->setText("First Artist");
    title->setText("");
    shell->flush();
    EXPECT_FALSE(silent(artist));
    EXPECT_TRUE(silent(title));
}

// Two edits before the idle update: right after them the widget still shows "one", and it is
// expected to end on "three", the last value.
TEST_F(ViewMirrorTest, ChangesAreCoalescedUntilTheIdleUpdate) {
    auto label = std::make_shared<Label>(Rect(0, 30, 200, 20));
    label->setText("one");
    window->addSubview(label);
    settle();
    auto* gl = GTK_LABEL(mirror().contentWidgetForView(label.get()));
    ASSERT_NE(gl, nullptr);
    label->setText("two");
    label->setText("three");
    EXPECT_STREQ(gtk_label_get_text(gl), "one") << "applied at once instead of in the idle update";
    EXPECT_TRUE(waitFor([&] { return std::string(gtk_label_get_text(gl)) == "three"; }));
}

TEST_F(ViewMirrorTest, LabelTextFontAndAlignmentAreShown) {
    auto label = std::make_shared<Label>(Rect(0, 30, 200, 20));
    label->setText("Downloads");
    // The bold weight is expected to come from the font's name; the size is expected as 20
    // absolute units in Pango's scale, not as points.
    label->setFont(Font::withName("HelveticaNeue-Bold", 20));
    label->setTextAlignment(TextAlignment::Center);
    window->addSubview(label);
    settle();
    auto* gl = GTK_LABEL(mirror().contentWidgetForView(label.get()));
    ASSERT_NE(gl, nullptr);
    EXPECT_STREQ(gtk_label_get_text(gl), "Downloads");
    // Centred alignment becomes an xalign of 0.5.
    EXPECT_FLOAT_EQ(gtk_label_get_xalign(gl), 0.5f);
    PangoAttrList* attrs = gtk_label_get_attributes(gl);
    ASSERT_NE(attrs, nullptr);
    // The iterator starts at the front of the attribute list, so the font attribute found there
    // covers the start of the text.
    PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
    auto* font = reinterpret_cast<PangoAttrFontDesc*>(pango_attr_iterator_get(it, PANGO_ATTR_FONT_DESC));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(pango_font_description_get_weight(font->desc), PANGO_WEIGHT_BOLD);
    EXPECT_EQ(pango_font_description_get_size(font->desc), 20 * PANGO_SCALE);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(font->desc));
    pango_attr_iterator_destroy(it);

    // A later text change reaches the same GtkLabel after one flush.
    label->setText("Bookmarks");
    shell->flush();
    EXPECT_STREQ(gtk_label_get_text(gl), "Bookmarks");
}

// A title set for the selected state replaces the normal one while the button is selected; the
// button is expected to hold exactly one label text.
TEST_F(ViewMirrorTest, ButtonShowsTheTitleOfItsCurrentState) {
    auto b = std::make_shared<Button>(Rect(10, 30, 100, 40));
    b->setTitle("Edit");
    b->setTitle("Done", ControlState::Selected);
    window->addSubview(b);
    settle();
    GtkWidget* gb = mirror().contentWidgetForView(b.get());
    ASSERT_TRUE(GTK_IS_BUTTON(gb));
    std::vector<std::string> labels;
    MirrorFixture::collectLabels(gb, labels);
    EXPECT_EQ(labels, std::vector<std::string>{"Edit"});

    b->setSelected(true);
    shell->flush();
    labels.clear();
    MirrorFixture::collectLabels(gb, labels);
    EXPECT_EQ(labels, std::vector<std::string>{"Done"});

    // Disabling the button makes its GTK button insensitive.
    b->setEnabled(false);
    shell->flush();
    EXPECT_FALSE(gtk_widget_get_sensitive(gb));
}

// A disabled button is drawn faded unless it brings its own picture for that
// state (a greyed toolbar arrow), as GTK draws what cannot be used.
TEST_F(ViewMirrorTest, DisabledButtonsLookDisabledUnlessTheyHaveTheirOwnPicture) {
    // Builds a 40 by 40 image of one colour, 1600 pixels of four bytes each.
    auto filled = [](std::initializer_list<uint8_t> rgba) {
        std::vector<uint8_t> px;
        for (int i = 0; i < 40 * 40; ++i) px.insert(px.end(), rgba);
        return Image::fromRGBA(40, 40, px);
    };
    auto red = filled({255, 0, 0, 255});
    auto grey = filled({128, 128, 128, 255});
    struct Case {
        const char* name;
        bool ownDisabledImage;
    };
    for (const Case& c : {Case{"only a normal picture", false}, Case{"its own disabled picture", true}}) {
        SCOPED_TRACE(c.name);
        auto b = std::make_shared<Button>(Rect(10, 30, 40, 40));
        b->setImage(red);
        if (c.ownDisabledImage) b->setImage(grey, ControlState::Disabled);
        window->addSubview(b);
        ASSERT_TRUE(settle());
        GtkWidget* box = mirror().widgetForView(b.get());
        // Polls until the box draws a full 40-pixel row, then samples its centre, x = 20.
        ASSERT_TRUE(waitFor([&] { return middleRowOf(box).size() == 40; }));
        const uint32_t enabled = middleRowOf(box).at(20);
        // The enabled button must be drawn opaque, or the faded check below would prove nothing.
        ASSERT_EQ(enabled >> 24, 0xFFu) << std::hex << enabled;
        b->setEnabled(false);
        ASSERT_TRUE(waitFor([&] { return middleRowOf(box).size() == 40; }));
        const uint32_t disabled = middleRowOf(box).at(20);
        if (c.ownDisabledImage) {
            EXPECT_EQ(disabled >> 24, 0xFFu) << std::hex << disabled;
            // With its own grey picture the disabled button stays opaque and its green byte is
            // near 128, the grey's value, within 3.
            EXPECT_NEAR(int((disabled >> 8) & 0xFF), 128, 3) << std::hex << disabled;
        } else {
            // With only the red picture, the disabled drawing must lose alpha to below 0xC0.
            EXPECT_LT(disabled >> 24, 0xC0u)
                << "the disabled button is drawn as the enabled one " << std::hex << disabled;
        }
        // Removing the button leaves the window empty for the next case.
        b->removeFromSuperview();
    }
}

TEST_F(ViewMirrorTest, ImagesBecomeTexturesOfTheirPixelSize) {
    // Images are looked up under the source tree's resources folder.
    AppContainer::setResources(std::string(TDL_SOURCE_DIR) + "/resources");
    auto image = Image::named("folder.png");
    ASSERT_TRUE(image) << "resources/images/folder.png missing";
    auto iv = std::make_shared<ImageView>(image);
    iv->setFrameOrigin(Point{0, 30});
    window->addSubview(iv);
    settle();
    auto* picture = GTK_PICTURE(mirror().contentWidgetForView(iv.get()));
    ASSERT_NE(picture, nullptr);
    GdkPaintable* p = gtk_picture_get_paintable(picture);
    ASSERT_TRUE(GDK_IS_TEXTURE(p));
    // The texture has the image's pixel size, not its size in points.
    EXPECT_EQ(gdk_texture_get_width(GDK_TEXTURE(p)), image->pixelWidth());
    EXPECT_EQ(gdk_texture_get_height(GDK_TEXTURE(p)), image->pixelHeight());

    // Clearing the image clears the picture's paintable instead of keeping the old texture.
    iv->setImage(nullptr);
    shell->flush();
    EXPECT_EQ(gtk_picture_get_paintable(picture), nullptr);
}

TEST_F(ViewMirrorTest, TexturesKeepStraightAlphaColours) {
    // One half-transparent pure red pixel: a premultiplication mix-up would darken it.
    auto image = Image::fromRGBA(1, 1, {255, 0, 0, 128});
    GdkTexture* t = textureForImage(image);
    ASSERT_NE(t, nullptr);
    // The texture is cached per image, so asking twice gives the same object.
    EXPECT_EQ(t, textureForImage(image)) << "the same image should reuse its texture";
    guchar px[4];
    gdk_texture_download(t, px, 4);  // premultiplied BGRA in memory order on little endian
    // Straight red 255 at alpha 128 premultiplies to 255 * 128 / 255 = 128; a second
    // premultiplication would give about 64.
    EXPECT_NEAR(px[2], 128, 2);      // red, premultiplied by alpha 128/255
    EXPECT_EQ(px[1], 0);
    EXPECT_NEAR(px[3], 128, 1);
}

TEST_F(ViewMirrorTest, StretchableImagesKeepTheirCapsAndStretchTheMiddle) {
    // Red | green | blue, one pixel each; caps of one pixel on either side.
    auto strip =
        Image::fromRGBA(3, 1, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255})->stretchableImage(1, 0);
    // The strip is drawn 30 wide. Plain scaling would paint x 0 to 9 red, 10 to 19 green and 20 to
    // 29 blue; with one-pixel caps, green fills x 1 to 28.
    auto iv = std::make_shared<ImageView>(Rect(0, 40, 30, 10));
    iv->setImage(strip);
    window->addSubview(iv);
    // Waiting for the width and then a tenth of a second lets a frame be drawn at the final size
    // before sampling.
    ASSERT_TRUE(waitFor([&] { return screenRectOf(*iv).width() == 30; }));
    RunLoop::runFor(0.1);
    const std::vector<uint32_t> row = middleRowOf(mirror().contentWidgetForView(iv.get()));
    ASSERT_FALSE(row.empty());
    const int w = static_cast<int>(row.size());
    auto rgb = [&](int x) { return row[static_cast<size_t>(x)] & 0xffffffu; };
    EXPECT_GT(rgb(0) >> 16, 0xc0u) << std::hex << rgb(0);            // the left cap stays red
    EXPECT_GT((rgb(5) >> 8) & 0xff, 0xc0u) << std::hex << rgb(5);    // plain scaling would still be red here
    EXPECT_GT((rgb(24) >> 8) & 0xff, 0xc0u) << std::hex << rgb(24);  // ... and blue here
    EXPECT_GT(rgb(w - 1) & 0xff, 0xc0u) << std::hex << rgb(w - 1);   // the right cap stays blue
}

// The 2-pixel pattern tiles from the box's left edge, so even x is red and odd x blue; x = 18 is
// even, hence red.
TEST_F(ViewMirrorTest, BackgroundPatternsAreTiledFromTheBoxCorner) {
    // Red then blue, one point each: tiled, the colours alternate every point.
    auto view = std::make_shared<View>(Rect(0, 60, 20, 6));
    // The white background is under the pattern; exact colour matches show the opaque pattern
    // covers it.
    view->setBackgroundColor(Color::white());
    view->setBackgroundPattern(Image::fromRGBA(2, 1, {255, 0, 0, 255, 0, 0, 255, 255}));
    window->addSubview(view);
    ASSERT_TRUE(waitFor([&] { return screenRectOf(*view).width() == 20; }));
    RunLoop::runFor(0.1);
    const std::vector<uint32_t> row = middleRowOf(mirror().widgetForView(view.get()));
    ASSERT_FALSE(row.empty());
    auto rgb = [&](int x) { return row[static_cast<size_t>(x)] & 0xffffffu; };
    for (int x : {0, 2, 10, 18}) EXPECT_EQ(rgb(x), 0xff0000u) << x;
    for (int x : {1, 3, 11, 19}) EXPECT_EQ(rgb(x), 0x0000ffu) << x;
}

// Three boxes start in the order the subviews were added.
TEST_F(ViewMirrorTest, SubviewsRemovedReorderedAndMovedFollowTheModel) {
    auto parent = std::make_shared<View>(Rect(0, 20, 320, 400));
    auto a = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto b = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto c = std::make_shared<View>(Rect(0, 0, 10, 10));
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);
    window->addSubview(parent);
    settle();
    GtkWidget* pbox = mirror().widgetForView(parent.get());
    auto box = [&](const std::shared_ptr<View>& v) { return mirror().widgetForView(v.get()); };
    EXPECT_EQ(childBoxes(pbox), (std::vector<GtkWidget*>{box(a), box(b), box(c)}));

    // A removed view loses its widget entirely, and its parent's box loses that child.
    b->removeFromSuperview();
    shell->flush();
    EXPECT_EQ(box(b), nullptr) << "a removed view keeps its widget";
    EXPECT_EQ(childBoxes(pbox), (std::vector<GtkWidget*>{box(a), box(c)}));

    // Bringing a to the front puts its box after c's, as later siblings are drawn on top.
    parent->bringSubviewToFront(a);
    shell->flush();
    EXPECT_EQ(childBoxes(pbox), (std::vector<GtkWidget*>{box(c), box(a)}));

    // Moved into a sibling: one box, under its new parent.
    a->addSubview(c);
    shell->flush();
    ASSERT_NE(box(c), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(box(c)), box(a));
    EXPECT_EQ(childBoxes(pbox), (std::vector<GtkWidget*>{box(a)}));

    // Added back later: shown again, with its own subviews.
    auto grandchild = std::make_shared<Label>(Rect(0, 0, 50, 10));
    grandchild->setText("again");
    b->addSubview(grandchild);
    // Inserting at index 0 puts b's box first; the grandchild added while b was detached gets its
    // widget as well.
    parent->insertSubview(b, 0);
    shell->flush();
    ASSERT_NE(box(b), nullptr);
    EXPECT_EQ(childBoxes(pbox), (std::vector<GtkWidget*>{box(b), box(a)}));
    EXPECT_NE(mirror().widgetForView(grandchild.get()), nullptr);
}

// A view added and removed before any update, with a text change still pending, must leave no
// widget and no mirrored entry behind.
TEST_F(ViewMirrorTest, ADestroyedViewTakesItsWidgetsAlong) {
    auto parent = std::make_shared<View>(Rect(0, 20, 100, 100));
    window->addSubview(parent);
    settle();
    const size_t before = mirror().mirroredViewCount();
    GtkWidget* pbox = mirror().widgetForView(parent.get());
    {
        auto child = std::make_shared<Label>(Rect(0, 0, 50, 10));
        child->setText("gone soon");
        parent->addSubview(child);
        child->setText("changed, still pending");
        child->removeFromSuperview();  // the model drops it before the mirror ever ran
    }
    shell->flush();
    EXPECT_EQ(mirror().mirroredViewCount(), before);
    EXPECT_TRUE(childBoxes(pbox).empty());

    {
        // A child that was mirrored once adds one to the count and gives it back after removal.
        auto child = std::make_shared<Label>(Rect(0, 0, 50, 10));
        parent->addSubview(child);
        shell->flush();
        EXPECT_EQ(mirror().mirroredViewCount(), before + 1);
        child->removeFromSuperview();
    }
    shell->flush();
    EXPECT_EQ(mirror().mirroredViewCount(), before);
    EXPECT_TRUE(childBoxes(pbox).empty());
}

TEST_F(ViewMirrorTest, TextFieldSideViewsAreShownInsideTheField) {
    auto field = std::make_shared<TextField>(Rect(10, 30, 200, 31));
    auto star = std::make_shared<Button>(Rect(0, 0, 23, 23));
    field->setLeftView(star);
    field->setLeftViewMode(TextFieldViewMode::Always);
    window->addSubview(field);
    // The star sits at the field's left edge, x 10, and is centred vertically: (31 - 23) / 2 = 4,
    // so y 30 + 4 = 34.
    ASSERT_TRUE(waitFor([&] { return screenRectOf(*star) == Rect(10, 34, 23, 23); }))
        << "star at " << screenRectOf(*star).x() << "," << screenRectOf(*star).y();
    // The field's own frame (border, background) runs under the star, as on the phone.
    graphene_rect_t entry;
    ASSERT_TRUE(
        gtk_widget_compute_bounds(mirror().contentWidgetForView(field.get()), shell->screen(), &entry));
    // The entry spans the field's whole 200-point width from x 10, so the star is laid over it
    // rather than beside it.
    EXPECT_FLOAT_EQ(entry.origin.x, 10);
    EXPECT_FLOAT_EQ(entry.size.width, 200);
    // With the Never mode the star's widget is removed, not just hidden.
    field->setLeftViewMode(TextFieldViewMode::Never);
    shell->flush();
    EXPECT_EQ(mirror().widgetForView(star.get()), nullptr);
}

TEST_F(ViewMirrorTest, WindowsComeAndGoWithTheApplication) {
    GtkWidget* first = mirror().widgetForView(window.get());
    ASSERT_NE(first, nullptr);
    // The second window is not added to any view, yet after a flush it has a box next to the first
    // window's.
    auto second = std::make_shared<Window>(Rect(0, 0, 320, 480));
    second->setBackgroundColor(Color::red());
    shell->flush();
    GtkWidget* secondBox = mirror().widgetForView(second.get());
    ASSERT_NE(secondBox, nullptr);
    EXPECT_EQ(gtk_widget_get_prev_sibling(secondBox), first) << "later windows are on top";
    // Dropping the test's only reference and flushing removes the second window's box.
    second.reset();
    shell->flush();
    EXPECT_EQ(gtk_widget_get_next_sibling(first), nullptr) << "the second window's box stayed";
}

TEST_F(ViewMirrorTest, DrawnViewsPaintThroughTheirOwnDrawingAndRepaintWhenAsked) {
    auto drawn = std::make_shared<DrawnView>(Rect(0, 40, 40, 20));
    Color fill = Color::red();
    int calls = 0;
    // fill is captured by reference, so a later change is picked up on the next redraw; only the
    // left half is filled.
    drawn->setDrawer([&](DrawnView&, GraphicsContext& g, Rect rect) {
        ++calls;
        g.setFillColor(fill);
        g.fillRect(Rect(rect.x(), rect.y(), rect.width() / 2, rect.height()));  // the left half only
    });
    window->addSubview(drawn);
    ASSERT_TRUE(waitFor([&] { return screenRectOf(*drawn).width() == 40; }));
    RunLoop::runFor(0.1);
    GtkWidget* area = mirror().contentWidgetForView(drawn.get());
    ASSERT_TRUE(GTK_IS_DRAWING_AREA(area));
    // The drawing area takes no pointer events of its own.
    EXPECT_FALSE(gtk_widget_get_can_target(area)) << "taps go on to the model's hit testing";

    auto sample = [&](int x) {
        const std::vector<uint32_t> row = middleRowOf(area);
        EXPECT_FALSE(row.empty());
        return row.empty() ? uint32_t(0) : row[static_cast<size_t>(x)];
    };
    // Pixel 5 lies in the filled left half, opaque red; pixel 30 in the unfilled right half has
    // alpha 0.
    EXPECT_EQ(sample(5), 0xffff0000u);
    EXPECT_EQ(sample(30) >> 24, 0u);
    EXPECT_GE(calls, 1);

    // Changing the colour alone is not enough; setNeedsDisplay asks for the drawer to run again.
    fill = Color::blue();
    drawn->setNeedsDisplay();
    shell->flush();
    RunLoop::runFor(0.1);  // the widget's picture is made again on the next frame
    EXPECT_EQ(sample(5), 0xff0000ffu);
}

}  // namespace
}  // namespace tdl::testing

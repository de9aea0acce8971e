// The session window: its table of instances, its buttons and keys, and the module's one window.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionWindow.h"

#include "EditorZoom.h"
#include "Rules.h"
#include "ZoomPreference.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace zeph::session
{
namespace
{
    using LnF = LookAndFeel_LUMN;
    using zeph::accessibility::announce;
    using zeph::accessibility::EditorButton;

    // The module's window while it is open (message thread only).
    SessionWindow* openWindow = nullptr;

    // The table's columns, in logical pixels from the row's left edge: where
    // the headings and each row draw their texts.
    enum Column : std::uint8_t
    {
        name,
        mode,
        target,
        level,
        suggested,
        status,
        gain,
        peak,
        setCell,
        resetCell,
        numColumns
    };
    struct ColumnSpan
    {
        int x, width;
        const char* heading;
    };
    // The last column ends short of the table's right edge, which the
    // scroll bar takes when the rows overflow.
    constexpr std::array<ColumnSpan, numColumns> kColumns{ {
        { 10, 140, "TRACK" },
        { 154, 44, "MODE" },
        { 202, 84, "TARGET" },
        { 290, 92, "LEVEL" },
        { 386, 78, "SUGGESTED" },
        { 468, 86, "STATUS" },
        { 558, 70, "GAIN" },
        { 632, 16, "" },
        { 652, 50, "" },
        { 708, 58, "" },
    } };

    juce::Colour statusColour (Status status)
    {
        switch (status)
        {
        case Status::measuring:
            return LnF::kError;
        case Status::stable:
            return LnF::kSuccess;
        case Status::settling:
        case Status::committed:
            break;
        }
        return LnF::kAccent;
    }

    void styleLabel (juce::Label& label, const juce::String& text, float size, int style, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (LnF::getMonoFont (size, style));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setInterceptsMouseClicks (false, false);
    }
} // namespace

bool isOpenSessionKey (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    return mods.isCommandDown() && mods.isShiftDown() && !mods.isAltDown() && (code == 'S' || code == 's');
}

//==============================================================================
// One row of the table: the instance's readings as texts, and its SET and
// RESET. Screen readers read the row itself (the list's item, titled by
// getNameForRow) and the two buttons; this component adds nothing of its own.
class SessionView::RowView : public juce::Component
{
public:
    explicit RowView (SessionView& v)
        : view (v)
    {
        setInterceptsMouseClicks (false, true);
        addAndMakeVisible (setButton);
        addAndMakeVisible (resetButton);
        setButton.setDescription ("Applies the suggested gain and freezes the measurement");
        resetButton.setDescription ("Discards the measurement and starts a new one");
        setButton.onClick = [this] { view.setRow (row); };
        resetButton.onClick = [this] { view.resetRow (row); };
    }

    void show (int newRow, const Row* data, bool isSelected)
    {
        row = newRow;
        selected = isSelected;
        setVisible (data != nullptr);
        if (data == nullptr)
            return;

        Texts texts;
        texts.cells[name] = data->name;
        texts.cells[mode] = modeText (data->mode);
        texts.cells[target] = levelText (data->targetDb);
        texts.cells[level] = data->present ? levelText (data->levelDb) : juce::String ("--");
        texts.cells[suggested] = data->present ? juce::String (rules::formatDb (data->suggestionDb)) : "--";
        texts.cells[status] = statusText (data->status);
        texts.cells[gain] = rules::formatDb (data->gainDb);
        texts.cells[peak] = data->peakWarning ? "!" : "";
        texts.status = data->status;
        texts.argb = data->argb;
        texts.selected = isSelected;

        if (texts != shown)
        {
            shown = texts;
            repaint();
        }

        const bool canSet = canCommit (data->status);
        if (!canSet && setButton.hasKeyboardFocus (false))
            resetButton.grabKeyboardFocus();
        setButton.setEnabled (canSet);

        if (titledFor != data->name)
        {
            titledFor = data->name;
            setButton.setTitle ("Set gain, " + data->name);
            resetButton.setTitle ("Reset measurement, " + data->name);
        }
    }

    juce::Button& button (bool set) noexcept { return set ? static_cast<juce::Button&> (setButton) : resetButton; }

    void paint (juce::Graphics& g) override
    {
        const int w = getWidth(), h = getHeight();
        if (shown.selected)
        {
            g.setColour (LnF::kSurfaceLight);
            g.fillRect (0, 0, w, h - 1);
        }
        g.setColour (LnF::kRule);
        g.fillRect (0, h - 1, w, 1);

        if (shown.argb)
        {
            g.setColour (juce::Colour (*shown.argb));
            g.fillRect (0, 4, SessionView::kSwatchWidth, h - 9);
        }

        for (int c = name; c <= peak; ++c)
        {
            const auto& col = kColumns[static_cast<std::size_t> (c)];
            juce::Colour colour = LnF::kTextPrimary;
            int style = juce::Font::plain;
            if (c == status)
            {
                colour = statusColour (shown.status);
                style = juce::Font::bold;
            }
            else if (c == peak)
            {
                colour = LnF::kError;
                style = juce::Font::bold;
            }
            else if (c == suggested)
            {
                colour = LnF::kWarmWhite;
                style = juce::Font::bold;
            }
            g.setColour (colour);
            g.setFont (LnF::getMonoFont (12.0f, style));
            g.drawFittedText (shown.cells[static_cast<std::size_t> (c)], col.x, 0, col.width, h - 1,
                              juce::Justification::centredLeft, 1, 0.8f);
        }
    }

    void resized() override
    {
        const auto place = [this] (juce::Component& c, Column column)
        {
            const auto& col = kColumns[static_cast<std::size_t> (column)];
            c.setBounds (col.x, 3, col.width, getHeight() - 7);
        };
        place (setButton, setCell);
        place (resetButton, resetCell);
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }

private:
    struct Texts
    {
        std::array<juce::String, numColumns> cells;
        Status status = Status::measuring;
        std::optional<std::uint32_t> argb;
        bool selected = false;

        bool operator!= (const Texts& other) const
        {
            return cells != other.cells || status != other.status || argb != other.argb || selected != other.selected;
        }
    };

    SessionView& view;
    int row = -1;
    bool selected = false;
    Texts shown;
    juce::String titledFor;
    EditorButton setButton{ EditorButton::Kind::action, "SET" };
    EditorButton resetButton{ EditorButton::Kind::action, "RESET" };
};

//==============================================================================
// The keyboard's order inside the window: the table, the selected row's SET
// (while it can be pressed) and RESET, RESET ALL, and SET ALL (while some row
// is stable). Disabled buttons are left out, as in the plug-in's window.
class SessionView::KeyboardOrder : public juce::ComponentTraverser
{
public:
    explicit KeyboardOrder (SessionView& v)
        : view (v)
    {
    }

    juce::Component* getDefaultComponent (juce::Component*) override { return &view.table; }

    juce::Component* getNextComponent (juce::Component* current) override { return step (current, 1); }
    juce::Component* getPreviousComponent (juce::Component* current) override { return step (current, -1); }

    std::vector<juce::Component*> getAllComponents (juce::Component*) override
    {
        std::vector<juce::Component*> order{ &view.table };
        const int selected = view.table.getSelectedRow();
        for (const bool set : { true, false })
            if (auto* b = view.getRowButton (selected, set); b != nullptr && b->isEnabled())
                order.push_back (b);
        order.push_back (&view.resetAllButton);
        if (view.setAllButton.isEnabled())
            order.push_back (&view.setAllButton);
        return order;
    }

private:
    juce::Component* step (juce::Component* current, int delta)
    {
        const auto order = getAllComponents (&view); // never empty: the table and RESET ALL are always in it
        const auto n = static_cast<int> (order.size());
        if (n == 0)
            return nullptr;
        int at = 0; // a button of a row that is not selected counts as the table
        for (int i = 0; i < n; ++i)
            if (order[static_cast<std::size_t> (i)] == current)
                at = i;
        return order[static_cast<std::size_t> (((at + delta) % n + n) % n)];
    }

    SessionView& view;
};

//==============================================================================
SessionView::SessionView (List& l)
    : list (l)
{
    setLookAndFeel (&lookAndFeel);
    setTitle ("ZEPH session");
    setDescription ("Every ZEPH instance of this host, with SET and RESET for each and for all");
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (false);

    styleLabel (brandLabel, "Orvane Audio", 10.0f, juce::Font::bold, LnF::kTextDim);
    styleLabel (titleLabel, "ZEPH session", 20.0f, juce::Font::bold, LnF::kCream);
    brandLabel.setAccessible (false);
    titleLabel.setAccessible (false);
    addAndMakeVisible (brandLabel);
    addAndMakeVisible (titleLabel);

    table.setModel (this);
    table.setRowHeight (kRowHeight);
    table.setTitle ("ZEPH instances");
    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.setColour (juce::ListBox::outlineColourId, LnF::kBorder);
    table.setOutlineThickness (1);
    table.getViewport()->setScrollBarThickness (10);
    // The table takes Return, with or without Ctrl, for itself: the window's
    // shortcuts get the keys first.
    table.addKeyListener (&shortcuts);
    addAndMakeVisible (table);

    styleLabel (summaryLabel, {}, 13.0f, juce::Font::bold, LnF::kTextPrimary);
    summaryLabel.setDescription ("How many instances have a stable suggestion");
    addAndMakeVisible (summaryLabel);

    resetAllButton.setTitle ("Reset all measurements");
    resetAllButton.setDescription ("Discards every instance's measurement and starts new ones (Ctrl + R)");
    setAllButton.setTitle ("Set all stable gains");
    setAllButton.setDescription ("Applies the suggested gain of every stable instance (Ctrl + Return)");
    resetAllButton.onClick = [this] { resetAll(); };
    setAllButton.onClick = [this] { setAll(); };
    addAndMakeVisible (resetAllButton);
    addAndMakeVisible (setAllButton);

    setSize (kWidth, kHeight);

    // A new window starts every instance's history afresh, as a newly opened
    // window of the plug-in does.
    list.restartHistories();
    refresh();
    if (!list.rows().empty())
        table.selectRow (0);
    startTimer (kRefreshIntervalMs);
}

SessionView::~SessionView()
{
    table.removeKeyListener (&shortcuts);
    table.setModel (nullptr);
    setLookAndFeel (nullptr);
}

void SessionView::paint (juce::Graphics& g)
{
    g.fillAll (LnF::kBackground);

    // The logo mark of the plug-in's window, beside the brand line.
    g.setColour (juce::Colour (0xFFC64A2A));
    constexpr float cx = kMargin + 9.0f, cy = 20.0f;
    for (int i = 0; i < 24; ++i)
    {
        const float a = static_cast<float> (i) * juce::MathConstants<float>::twoPi / 24.0f;
        const float c = std::cos (a), s = std::sin (a);
        g.drawLine (cx + 2.6f * c, cy + 2.6f * s, cx + 8.0f * c, cy + 8.0f * s, 1.0f);
    }
    g.fillEllipse (cx - 2.4f, cy - 2.4f, 4.8f, 4.8f);

    g.setColour (LnF::kRule);
    g.fillRect (kMargin, upperRuleY, getWidth() - 2 * kMargin, 1);
    g.fillRect (kMargin, lowerRuleY, getWidth() - 2 * kMargin, 1);

    // Column headings, over the table's rows.
    g.setColour (LnF::kTextDim);
    g.setFont (LnF::getMonoFont (10.0f, juce::Font::bold));
    for (const auto& col : kColumns)
        g.drawText (col.heading, kMargin + 1 + col.x, kTableTop - 20, col.width, 16, juce::Justification::centredLeft);
}

void SessionView::resized()
{
    const int w = getWidth(), h = getHeight();
    brandLabel.setBounds (kMargin + 22, 12, w - 2 * kMargin - 22, 16);
    titleLabel.setBounds (kMargin + 22, 28, w - 2 * kMargin - 22, 26);
    upperRuleY = 62;

    const int footerTop = h - 56;
    table.setBounds (kMargin, kTableTop, w - 2 * kMargin, std::max (kRowHeight, footerTop - 8 - kTableTop));
    lowerRuleY = footerTop;

    summaryLabel.setBounds (kMargin, footerTop + 12, w / 2 - kMargin, 32);
    setAllButton.setBounds (w - kMargin - 110, footerTop + 12, 110, 32);
    resetAllButton.setBounds (w - kMargin - 110 - 8 - 110, footerTop + 12, 110, 32);
}

bool SessionView::keyPressed (const juce::KeyPress& key) { return handleShortcut (key); }

bool SessionView::handleShortcut (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() && !mods.isAltDown() && !mods.isShiftDown())
    {
        if (key.getKeyCode() == juce::KeyPress::returnKey)
        {
            setAll();
            return true;
        }
        if (key.getKeyCode() == 'R' || key.getKeyCode() == 'r')
        {
            resetAll();
            return true;
        }
    }

    const auto command = zoom::commandForKey (key);
    if (command != zoom::Command::none && onZoomCommand)
    {
        onZoomCommand (command);
        return true;
    }
    return false;
}

std::unique_ptr<juce::ComponentTraverser> SessionView::createKeyboardFocusTraverser()
{
    return std::make_unique<KeyboardOrder> (*this);
}

void SessionView::timerCallback()
{
    refresh();

    // The module's last instance is gone: nothing is left to show. The
    // window goes once this callback has returned.
    if (list.size() == 0 && openWindow != nullptr && &openWindow->getView() == this)
        juce::MessageManager::callAsync ([] { delete openWindow; });
}

void SessionView::refresh()
{
    const auto& rows = list.refresh();

    if (rows.size() != shownRowCount)
    {
        shownRowCount = rows.size();
        table.updateContent();
        if (table.getSelectedRow() < 0 && shownRowCount > 0)
            table.selectRow (0);
    }

    // Only the rows on screen have components; each repaints itself when
    // what it shows has changed.
    const int first = table.getRowContainingPosition (1, 1);
    const int visible = table.getHeight() / kRowHeight + 2;
    const int numRows = static_cast<int> (rows.size());
    for (int r = std::max (0, first); r < std::min (numRows, std::max (0, first) + visible); ++r)
        if (auto* view = dynamic_cast<RowView*> (table.getComponentForRowNumber (r)))
            view->show (r, &rows[static_cast<std::size_t> (r)], table.isRowSelected (r));

    const int stable = list.stableCount();
    const auto text = summary (stable, static_cast<int> (rows.size()));
    summaryLabel.setText (text, juce::dontSendNotification);
    summaryLabel.setSpoken (text, text);

    const bool anyStable = stable > 0;
    if (!anyStable && setAllButton.hasKeyboardFocus (false))
        resetAllButton.grabKeyboardFocus();
    setAllButton.setEnabled (anyStable);
}

void SessionView::setAll()
{
    const int committed = list.setAll();
    announce (setAllAnnouncement (committed));
    refresh();
}

void SessionView::resetAll()
{
    list.resetAll();
    refresh();
}

void SessionView::setRow (int row)
{
    const auto& rows = list.rows();
    if (row < 0 || row >= static_cast<int> (rows.size()))
        return;
    const auto target = rows[static_cast<std::size_t> (row)];
    table.selectRow (row);
    if (list.set (target.id))
        announce ("Gain set, " + target.name);
    refresh();
}

void SessionView::resetRow (int row)
{
    const auto& rows = list.rows();
    if (row < 0 || row >= static_cast<int> (rows.size()))
        return;
    table.selectRow (row);
    list.reset (rows[static_cast<std::size_t> (row)].id);
    refresh();
}

juce::Button* SessionView::getRowButton (int row, bool set) const
{
    if (auto* view = dynamic_cast<RowView*> (table.getComponentForRowNumber (row)))
        return &view->button (set);
    return nullptr;
}

int SessionView::getNumRows() { return static_cast<int> (list.rows().size()); }

juce::Component* SessionView::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    auto* view = dynamic_cast<RowView*> (existing);
    if (view == nullptr)
    {
        delete existing;
        view = new RowView (*this);
    }
    const auto& rows = list.rows();
    view->show (row, row >= 0 && row < static_cast<int> (rows.size()) ? &rows[static_cast<std::size_t> (row)] : nullptr,
                selected);
    return view;
}

juce::String SessionView::getNameForRow (int row)
{
    const auto& rows = list.rows();
    if (row < 0 || row >= static_cast<int> (rows.size()))
        return {};
    return spokenRow (rows[static_cast<std::size_t> (row)]);
}

void SessionView::selectedRowsChanged (int lastRowSelected)
{
    // Up and down on a row's button move the selection (the table handles
    // them); the keyboard focus follows to the same button of the new row.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || lastRowSelected < 0)
        return;
    for (int r = 0; r < getNumRows(); ++r)
    {
        if (r == lastRowSelected)
            continue;
        for (const bool set : { true, false })
        {
            if (getRowButton (r, set) != focused)
                continue;
            table.scrollToEnsureRowIsOnscreen (lastRowSelected);
            auto* next = getRowButton (lastRowSelected, set);
            if (next != nullptr && !next->isEnabled())
                next = getRowButton (lastRowSelected, false);
            if (next != nullptr)
                next->grabKeyboardFocus();
            return;
        }
    }
}

//==============================================================================
// The window's content: the view at the user's zoom, as a transform, so the
// layout stays in logical pixels and everything is drawn again at the size.
class SessionWindow::ScaledContent : public juce::Component
{
public:
    ScaledContent (SessionView& v, float s)
        : view (v)
        , scale (s)
    {
        addAndMakeVisible (view);
        setSize (juce::roundToInt (SessionView::kWidth * scale), juce::roundToInt (SessionView::kHeight * scale));
    }

    // Keeps the view's logical size, drawn at the new scale.
    void setScale (float s)
    {
        const auto logical = view.getLocalBounds();
        scale = s;
        setSize (juce::roundToInt (static_cast<float> (logical.getWidth()) * scale),
                 juce::roundToInt (static_cast<float> (logical.getHeight()) * scale));
        resized();
    }

    float getScale() const noexcept { return scale; }

    void resized() override
    {
        view.setTransform (juce::AffineTransform::scale (scale));
        view.setBounds (0, 0, juce::roundToInt (static_cast<float> (getWidth()) / scale),
                        juce::roundToInt (static_cast<float> (getHeight()) / scale));
    }

private:
    SessionView& view;
    float scale;
};

SessionWindow::SessionWindow (List& list)
    : juce::DocumentWindow ("ZEPH session", LookAndFeel_LUMN::kBackground, juce::DocumentWindow::closeButton, true)
    , view (std::make_unique<SessionView> (list))
{
    zoomPercent = ZoomPreference().load();
    const float scale = zoom::toScale (zoomPercent);

    setUsingNativeTitleBar (true);
    setContentOwned (new ScaledContent (*view, scale), true);
    setResizable (true, false);
    setResizeLimits (juce::roundToInt (SessionView::kMinWidth * scale),
                     juce::roundToInt (SessionView::kMinHeight * scale), 8192, 8192);
    view->onZoomCommand = [this] (zoom::Command command) { setZoom (zoom::apply (command, zoomPercent)); };

    // Keys that reach the window while nothing inside has the focus.
    addKeyListener (&keys);
    centreWithSize (getWidth(), getHeight());
}

SessionWindow::~SessionWindow()
{
    removeKeyListener (&keys);
    if (openWindow == this)
        openWindow = nullptr;
    clearContentComponent();
}

void SessionWindow::closeButtonPressed() { delete this; }

void SessionWindow::setZoom (int percent)
{
    if (!zoom::isStep (percent) || percent == zoomPercent)
        return;
    zoomPercent = percent;
    const float scale = zoom::toScale (percent);
    if (auto* content = dynamic_cast<ScaledContent*> (getContentComponent()))
        content->setScale (scale);
    setResizeLimits (juce::roundToInt (SessionView::kMinWidth * scale),
                     juce::roundToInt (SessionView::kMinHeight * scale), 8192, 8192);
    // A file that cannot be written leaves this window at its zoom all the
    // same, as in the plug-in's window.
    ZoomPreference().store (percent);
}

SessionWindow* currentWindow() noexcept { return openWindow; }

void showWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (openWindow == nullptr)
    {
        openWindow = new SessionWindow (List::ofThisModule());
        openWindow->setVisible (true);
    }
    openWindow->toFront (true);
    openWindow->getView().getTable().grabKeyboardFocus();
}
} // namespace zeph::session

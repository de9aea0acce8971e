// The session view: its table of instances, its buttons and keys.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionView.h"

#include "EditorZoom.h"
#include "Rules.h"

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
        // setCell and resetCell come after peak so that RowView::paint, which draws texts only
        // from name to peak, leaves their cells to the buttons; numColumns sizes both kColumns and
        // Texts::cells, so a new column goes before it and needs an entry in kColumns.
        setCell,
        resetCell,
        numColumns
    };
    struct ColumnSpan
    {
        // x and width are in the row's own coordinates; SessionView::paint adds kMargin + 1 to x
        // for the headings, so that with the table placed at kMargin and a one-pixel outline each
        // heading lines up with its cells (TARGET is drawn at kMargin + 203).
        int x, width;
        // Empty for the peak, SET and RESET columns, which therefore get no heading text.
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

    // Measuring shows in the error colour, stable in the success colour and inactive dimmed;
    // settling and committed fall out of the switch to the accent colour.
    juce::Colour statusColour (Status status)
    {
        switch (status)
        {
        case Status::measuring:
            return LnF::kError;
        case Status::stable:
            return LnF::kSuccess;
        case Status::inactive:
            return LnF::kTextDim;
        case Status::settling:
        case Status::committed:
            break;
        }
        return LnF::kAccent;
    }

    // Labels styled here ignore clicks on themselves and their children, so a click on one reaches
    // whatever lies beneath it.
    void styleLabel (juce::Label& label, const juce::String& text, float size, int style, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (LnF::getMonoFont (size, style));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setInterceptsMouseClicks (false, false);
    }
} // namespace

//==============================================================================
// One row of the table: the instance's readings as texts, and its SET and
// RESET. Screen readers read the row itself (the list's item, titled by
// getNameForRow) and the two buttons; this component adds nothing of its own.
class SessionView::RowView : public juce::Component
{
public:
    // The row lets clicks through to the list's own row item beneath it, which does the selecting,
    // while its buttons still take theirs; the lambdas read row when clicked, so a component the
    // list reuses for another row acts on that row.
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

    // Called from refreshComponentForRow and from SessionView::refresh on every timer tick; a null
    // data pointer, given for a row past the model's end, hides the component and touches nothing
    // else.
    void show (int newRow, const Row* data, bool isSelected)
    {
        row = newRow;
        selected = isSelected;
        setVisible (data != nullptr);
        if (data == nullptr)
            return;

        // The texts are rebuilt on every call but repainted only when they differ from what is
        // shown, so a tick that changes nothing costs no repaint.
        Texts texts;
        texts.cells[name] = data->name;
        texts.cells[mode] = modeText (data->mode);
        texts.cells[target] = levelText (data->targetDb);
        // An instance that is not present shows "--" for both its level and its suggestion, while
        // its target, status and gain are still shown.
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

        // The focus moves before the buttons are disabled, so that it lands on a control that
        // stays enabled: from SET to RESET while the instance is still active, and from RESET back
        // to the table once it is not.
        const bool canSet = canCommit (data->status);
        const bool active = isActive (data->status);
        if (!canSet && setButton.hasKeyboardFocus (false) && active)
            resetButton.grabKeyboardFocus();
        if (!active && resetButton.hasKeyboardFocus (false))
            view.table.grabKeyboardFocus();
        setButton.setEnabled (canSet);
        resetButton.setEnabled (active);

        // The titles carry the track name, so a screen reader can tell one row's SET from
        // another's (for example "Set gain, Bass"); they are rebuilt only when the name changes.
        if (titledFor != data->name)
        {
            titledFor = data->name;
            setButton.setTitle ("Set gain, " + data->name);
            resetButton.setTitle ("Reset measurement, " + data->name);
        }
    }

    // true gives SET and false gives RESET; the cast gives both branches of the conditional the
    // same type.
    juce::Button& button (bool set) noexcept { return set ? static_cast<juce::Button&> (setButton) : resetButton; }

    void paint (juce::Graphics& g) override
    {
        // The selection fill stops one pixel short of the bottom, which the row's rule line then
        // takes.
        const int w = getWidth(), h = getHeight();
        if (shown.selected)
        {
            g.setColour (LnF::kSurfaceLight);
            g.fillRect (0, 0, w, h - 1);
        }
        g.setColour (LnF::kRule);
        g.fillRect (0, h - 1, w, 1);

        // The track colour swatch appears only when the host gave a colour; it is inset 4 pixels
        // from the top and 5 from the bottom.
        if (shown.argb)
        {
            g.setColour (juce::Colour (*shown.argb));
            g.fillRect (0, 4, SessionView::kSwatchWidth, h - 9);
        }

        // Only the text cells from name to peak are drawn here; the SET and RESET cells hold the
        // buttons.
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
            // Each cell keeps to a single line; a long track name is squeezed to as little as 80
            // percent of its width before the text is cut off.
            g.drawFittedText (shown.cells[static_cast<std::size_t> (c)], col.x, 0, col.width, h - 1,
                              juce::Justification::centredLeft, 1, 0.8f);
        }
    }

    void resized() override
    {
        // The buttons sit 3 pixels below the row's top and end 4 pixels above its bottom, inside
        // the column span of their cell.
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
    // A snapshot of everything paint draws, kept in shown, so that show can tell whether anything
    // changed since the last repaint.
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
    // -1 until the first show; the button lambdas pass it to setRow and resetRow, which ignore
    // rows out of range.
    int row = -1;
    bool selected = false;
    Texts shown;
    juce::String titledFor;
    EditorButton setButton{ EditorButton::Kind::action, "SET" };
    EditorButton resetButton{ EditorButton::Kind::action, "RESET" };
};

//==============================================================================
// The keyboard's order inside the window: the table, the selected row's SET
// (while it can be pressed) and RESET (while the instance is active), UNDO
// (while there is something to undo), RESET ALL, and SET ALL (while some row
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

    // The order is rebuilt on every call from the current selection and enablement; getRowButton
    // gives null when no row is selected (-1) or the selected row has no component, and then only
    // the table and the footer buttons remain.
    std::vector<juce::Component*> getAllComponents (juce::Component*) override
    {
        std::vector<juce::Component*> order{ &view.table };
        const int selected = view.table.getSelectedRow();
        for (const bool set : { true, false })
            if (auto* b = view.getRowButton (selected, set); b != nullptr && b->isEnabled())
                order.push_back (b);
        for (auto* b : { &view.undoButton, &view.resetAllButton, &view.setAllButton })
            if (b->isEnabled())
                order.push_back (b);
        return order;
    }

private:
    // Tab and Shift-Tab wrap around the order: with four entries, Shift-Tab from the table (at 0)
    // gives ((0 - 1) % 4 + 4) % 4 = 3, the last enabled footer button.
    juce::Component* step (juce::Component* current, int delta)
    {
        const auto order = getAllComponents (&view); // never empty: the table is always in it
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
SessionView::SessionView (Model& m, const juce::String& note)
    : model (m)
{
    // The view uses its own lookAndFeel member; the destructor clears it again before that member
    // is destroyed.
    setLookAndFeel (&lookAndFeel);
    setTitle ("ZEPH session");
    setDescription ("Every ZEPH instance of this host, with SET and RESET for each and for all");
    // As a keyboard focus container the view keeps Tab inside itself, in the order of
    // KeyboardOrder; the view itself never takes the focus.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (false);

    styleLabel (brandLabel, "Orvane Audio", 10.0f, juce::Font::bold, LnF::kTextDim);
    styleLabel (titleLabel, "ZEPH session", 20.0f, juce::Font::bold, LnF::kCream);
    brandLabel.setAccessible (false);
    titleLabel.setAccessible (false);
    addAndMakeVisible (brandLabel);
    addAndMakeVisible (titleLabel);

    // The view is the table's model: the table asks it for getNumRows, refreshComponentForRow,
    // getNameForRow and selectedRowsChanged.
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
    summaryLabel.setDescription ("How many instances have a stable suggestion, and how many are committed");
    addAndMakeVisible (summaryLabel);
    styleLabel (undoLabel, {}, 11.0f, juce::Font::plain, LnF::kTextDim);
    undoLabel.setDescription ("What UNDO would take back");
    addAndMakeVisible (undoLabel);
    styleLabel (noteLabel, note, 11.0f, juce::Font::plain, LnF::kTextDim);
    noteLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (noteLabel);

    undoButton.setTitle ("Undo the last session action");
    undoButton.setDescription ("Puts back the gains and frozen measurements from before the last SET ALL, "
                               "RESET ALL or row SET (Ctrl + Z)");
    resetAllButton.setTitle ("Reset all measurements");
    resetAllButton.setDescription ("Discards every instance's measurement and starts new ones (Ctrl + R)");
    setAllButton.setTitle ("Set all stable gains");
    setAllButton.setDescription ("Applies the suggested gain of every stable instance (Ctrl + Return)");
    undoButton.onClick = [this] { undo(); };
    resetAllButton.onClick = [this] { resetAll(); };
    setAllButton.onClick = [this] { setAll(); };
    addAndMakeVisible (undoButton);
    addAndMakeVisible (resetAllButton);
    addAndMakeVisible (setAllButton);

    // Setting the size lays the children out through resized, which also sets upperRuleY and
    // lowerRuleY for paint.
    setSize (kWidth, kHeight);

    // A new window starts every instance's history afresh, as a newly opened
    // window of the plug-in does.
    model.restartHistories();
    // refresh runs before the first selection so that the table already knows its rows; row 0 is
    // selected so the keyboard starts on an instance.
    refresh();
    if (!model.rows().empty())
        table.selectRow (0);
    // From here on the timer calls refresh every kRefreshIntervalMs, which keeps the rows, the
    // summary and the buttons current.
    startTimer (kRefreshIntervalMs);
}

SessionView::~SessionView()
{
    // The table holds pointers to shortcuts and to this view as its model, so both are removed
    // before the view's members are destroyed.
    table.removeKeyListener (&shortcuts);
    table.setModel (nullptr);
    setLookAndFeel (nullptr);
}

void SessionView::paint (juce::Graphics& g)
{
    g.fillAll (LnF::kBackground);

    // The logo mark of the plug-in's window, beside the brand line.
    g.setColour (juce::Colour (0xFFC64A2A));
    // The mark is 24 spokes, one every 15 degrees, running from radius 2.6 to radius 8 around this
    // centre, with a dot of diameter 4.8 at the middle.
    constexpr float cx = kMargin + 9.0f, cy = 20.0f;
    for (int i = 0; i < 24; ++i)
    {
        const float a = static_cast<float> (i) * juce::MathConstants<float>::twoPi / 24.0f;
        const float c = std::cos (a), s = std::sin (a);
        g.drawLine (cx + 2.6f * c, cy + 2.6f * s, cx + 8.0f * c, cy + 8.0f * s, 1.0f);
    }
    g.fillEllipse (cx - 2.4f, cy - 2.4f, 4.8f, 4.8f);

    g.setColour (LnF::kRule);
    // Both rules span the width between the margins, at the heights resized stored.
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
    // The upper rule is fixed at 62, under the title label, which ends at 54.
    upperRuleY = 62;

    // The rows take whatever height the footer leaves.
    const int footerTop = h - kFooterHeight;
    // The table ends 8 pixels above the footer, but it is never less than one row high, even in a
    // window too short for that.
    table.setBounds (kMargin, kTableTop, w - 2 * kMargin, std::max (kRowHeight, footerTop - 8 - kTableTop));
    lowerRuleY = footerTop;

    constexpr int buttonWidth = 110, gap = 8;
    // The footer buttons are placed from the right edge leftwards: SET ALL, then RESET ALL and
    // UNDO, each 118 pixels further left; the summary takes what remains to the left of UNDO.
    setAllButton.setBounds (w - kMargin - buttonWidth, footerTop + 12, buttonWidth, 32);
    resetAllButton.setBounds (setAllButton.getX() - gap - buttonWidth, footerTop + 12, buttonWidth, 32);
    undoButton.setBounds (resetAllButton.getX() - gap - buttonWidth, footerTop + 12, buttonWidth, 32);
    summaryLabel.setBounds (kMargin, footerTop + 12, undoButton.getX() - gap - kMargin, 32);
    // The undo line takes the left half of the footer's second line and the note the right half,
    // aligned to the right.
    undoLabel.setBounds (kMargin, footerTop + 50, w / 2 - kMargin, 22);
    noteLabel.setBounds (w / 2, footerTop + 50, w / 2 - kMargin, 22);
}

// Key presses that reach the view itself go through the same shortcut handling.
bool SessionView::keyPressed (const juce::KeyPress& key) { return handleShortcut (key); }

bool SessionView::handleShortcut (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Command means Cmd on macOS and Ctrl elsewhere; adding Alt or Shift makes the key no
    // shortcut, so it falls through to the zoom keys.
    if (mods.isCommandDown() && !mods.isAltDown() && !mods.isShiftDown())
    {
        const int code = key.getKeyCode();
        if (code == juce::KeyPress::returnKey)
        {
            setAll();
            return true;
        }
        if (code == 'R' || code == 'r')
        {
            resetAll();
            return true;
        }
        if (code == 'Z' || code == 'z')
        {
            undo();
            return true;
        }
    }

    // Other keys are taken only when they map to a zoom command and a zoom handler is set;
    // otherwise they are left for other handlers.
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
    // Each tick refreshes first, so the emptiness check sees the model's rows of this moment.
    refresh();

    // The module's last instance is gone: nothing is left to show.
    if (model.rows().empty() && onEmpty)
        onEmpty();
}

void SessionView::refresh()
{
    // model.refresh gives the current rows, which the rest of this method, and the calls from the
    // table, read.
    const auto& rows = model.refresh();

    // The table's content is rebuilt only when the number of rows changes; otherwise the rows on
    // screen are updated in place below, and row 0 is selected again when nothing is selected.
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

    const auto counts = model.counts();
    const auto text = summary (counts);
    summaryLabel.setText (text, juce::dontSendNotification);
    summaryLabel.setSpoken (text, text);

    const auto undoText = model.undoLine();
    undoLabel.setText (undoText, juce::dontSendNotification);
    undoLabel.setSpoken (undoText, undoText);

    // A button that goes disabled while it has the focus hands it on to
    // RESET ALL, which is always there while a row is active, or the table.
    const auto enable = [this] (juce::Button& button, bool enabled)
    {
        if (!enabled && button.hasKeyboardFocus (false))
        {
            // A button that is not RESET ALL hands the focus to RESET ALL if that is enabled;
            // RESET ALL itself, or any button while it is disabled, hands it to the table.
            if (&button != &resetAllButton && resetAllButton.isEnabled())
                resetAllButton.grabKeyboardFocus();
            else
                table.grabKeyboardFocus();
        }
        button.setEnabled (enabled);
    };
    // SET ALL is updated before RESET ALL: if SET ALL passes the focus to RESET ALL and RESET ALL
    // is then disabled in the same refresh, its own call passes the focus on to the table.
    enable (setAllButton, counts.stable > 0);
    enable (resetAllButton, counts.active > 0);
    enable (undoButton, model.undoAction().has_value());
}

void SessionView::setAll()
{
    // model.setAll gives the number of instances it committed, which the announcement reports.
    const int committed = model.setAll();
    announce (setAllAnnouncement (committed));
    refresh();
}

void SessionView::resetAll()
{
    model.resetAll();
    refresh();
}

void SessionView::undo()
{
    // The announcement is built from undoSize and undoName before model.undo() runs, so it names
    // the action being taken back.
    const auto action = model.undoAction();
    if (!action)
        return;
    const auto spoken = undoAnnouncement (*action, model.undoSize(), model.undoName());
    model.undo();
    announce (spoken);
    refresh();
}

void SessionView::setRow (int row)
{
    const auto& rows = model.rows();
    if (row < 0 || row >= static_cast<int> (rows.size()))
        return;
    // The row is copied rather than referenced, so its name stays valid for the announcement
    // whatever model.set does to the rows.
    const auto target = rows[static_cast<std::size_t> (row)];
    table.selectRow (row);
    // The announcement is made only when model.set reports that it set the gain; the table is
    // refreshed either way.
    if (model.set (target.id))
        announce ("Gain set, " + target.name);
    refresh();
}

void SessionView::resetRow (int row)
{
    const auto& rows = model.rows();
    if (row < 0 || row >= static_cast<int> (rows.size()))
        return;
    // The row is selected first, so the keyboard order then runs through this row's buttons; RESET
    // makes no announcement.
    table.selectRow (row);
    model.reset (rows[static_cast<std::size_t> (row)].id);
    refresh();
}

juce::Button* SessionView::getRowButton (int row, bool set) const
{
    // Only rows the table currently shows have components, so this gives null for rows scrolled
    // out of view.
    if (auto* view = dynamic_cast<RowView*> (table.getComponentForRowNumber (row)))
        return &view->button (set);
    return nullptr;
}

int SessionView::getNumRows() { return static_cast<int> (model.rows().size()); }

// The list owns what this returns; a component that is not a RowView is deleted and replaced, and
// a RowView is reused for whichever row the list asks about.
juce::Component* SessionView::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    auto* view = dynamic_cast<RowView*> (existing);
    if (view == nullptr)
    {
        delete existing;
        view = new RowView (*this);
    }
    const auto& rows = model.rows();
    // Rows past the model's end get null, which hides the reused component.
    view->show (row, row >= 0 && row < static_cast<int> (rows.size()) ? &rows[static_cast<std::size_t> (row)] : nullptr,
                selected);
    return view;
}

// This is the title a screen reader gives the row item; rows out of range get an empty name.
juce::String SessionView::getNameForRow (int row)
{
    const auto& rows = model.rows();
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
    // Only a focused SET or RESET of some other row counts; focus on the table or a footer button
    // is left where it is.
    for (int r = 0; r < getNumRows(); ++r)
    {
        if (r == lastRowSelected)
            continue;
        for (const bool set : { true, false })
        {
            if (getRowButton (r, set) != focused)
                continue;
            // The new row is scrolled into view first, because only rows on screen have buttons to
            // take the focus; if its SET is disabled, the focus goes to its RESET instead.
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

} // namespace zeph::session

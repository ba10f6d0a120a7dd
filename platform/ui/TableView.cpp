/*
 * Lays out a scrolling list of sections and rows from a data source and a delegate, both held by
 * weak pointer. reloadData asks for the counts, and rebuildGeometry stores each section's y
 * together with its header, footer and row heights. layoutRows then creates or reuses cells only
 * for rows that overlap the visible band: it keeps them in visible_ by index path and returns
 * off-screen cells to per-identifier reuse pools. Selection, at most one swiped row and editing
 * mode are held as state that configureCell applies to each cell. Batched changes are checked
 * against the data source's new counts and remap live cells, with a full reload when they do not
 * match.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <set>

#include "platform/foundation/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace tdl {

namespace {

// Header or footer height for a titled section in plain style when the delegate gives none.
constexpr double kPlainTitleHeight = 22;
// Header height for a titled section in grouped style.
constexpr double kGroupedHeaderTitleHeight = 45;
// Footer height for a titled section in grouped style.
constexpr double kGroupedFooterTitleHeight = 40;
// Untitled headers and footers still leave this gap in grouped style; in plain style they get 0.
constexpr double kGroupedGap = 10;
// Grouped rows are inset this far from each side of the table.
constexpr double kGroupedInset = 10;

// Marks section views built from a title, so makeSectionView re-frames the label only in its own
// views and leaves delegate-supplied views alone.
class SectionHeaderLabelView : public View {
  public:
    using View::View;
    const char* className() const override { return "TableSectionHeader"; }
};

// True when [y, y + h) meets [top, bottom); zero-height items never count. Example: a row at 480
// that is 44 high lies outside the band 0..480.
bool overlaps(double y, double h, double top, double bottom) {
    return h > 0 && y < bottom && y + h > top;
}

}  // namespace

// The total is summed on each call, not cached.
double TableView::Section::height() const {
    double h = headerHeight + footerHeight;
    for (double r : rowHeights) h += r;
    return h;
}

bool TableView::Batch::empty() const {
    return insertRows.empty() && deleteRows.empty() && reloadRows.empty() && insertSections.empty() &&
           deleteSections.empty() && reloadSections.empty();
}

TableView::TableView(TableViewStyle style) : ScrollView(Rect(0, 0, 320, 480)), style_(style) {
    setup();
}
TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setup();
}

TableView::~TableView() = default;

void TableView::setup() {
    setBackgroundColor(style_ == TableViewStyle::Grouped ? Color::groupTableViewBackground()
                                                         : Color::white());
    setAlwaysBounceVertical(true);
    // Taps on rows select them; controls inside cells take their own taps first.
    auto tap = std::make_shared<TapGestureRecognizer>([](GestureRecognizer& r) {
        auto table = std::dynamic_pointer_cast<TableView>(r.view());
        if (!table || r.state() != GestureRecognizerState::Ended) return;
        Point p = r.locationInView(table.get());
        // While a delete confirmation is showing, a tap only dismisses it and selects nothing.
        if (table->swipeRow_) {
            table->cancelSwipeToDelete();
            return;
        }
        if (auto path = table->indexPathForRowAtPoint(p)) table->selectRowFromUser(*path);
    });
    // Not cancelling touches in the view lets them still reach controls inside the cells.
    tap->setCancelsTouchesInView(false);
    addGestureRecognizer(tap);
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Before the first load nothing is rebuilt; the first ensureLoaded does that.
    if (loaded_) reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    delegate_ = delegate;
    // The same delegate also goes to the scroll view base, so it hears scroll callbacks as well.
    ScrollView::setDelegate(delegate);
    if (loaded_) reloadData();
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    if (loaded_) reloadData();
}

void TableView::setSeparatorColor(Color c) {
    if (c == separatorColor_) return;
    separatorColor_ = c;
    notifyChanged(ViewChange::Other);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    // The old header view is detached before the new one is added, and the geometry is rebuilt
    // because every section starts below the header.
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    if (loaded_) reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (loaded_) reloadData();
}

// --- loading ---

void TableView::ensureLoaded() {
    // Every query method calls this, so the table loads lazily on first use; the loading_ check
    // keeps a query made from a data-source callback during reloadData from starting a second
    // load.
    if (!loaded_ && !loading_) reloadData();
    // A size change since the last pass: bring the rows in sight up to date first.
    if (loaded_ && needsLayout() && !layingOut_ && !loading_) layoutIfNeeded();
}

void TableView::queryCounts(std::vector<int>& counts) {
    counts.clear();
    auto ds = dataSource_.lock();
    if (!ds) return;
    // Negative counts are treated as 0, and with no data source the table has no sections.
    int n = std::max(0, ds->numberOfSectionsInTableView(*this));
    for (int s = 0; s < n; ++s) counts.push_back(std::max(0, ds->numberOfRowsInSection(*this, s)));
}

void TableView::rebuildGeometry(const std::vector<int>& counts) {
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    bool grouped = style_ == TableViewStyle::Grouped;
    sections_.assign(counts.size(), Section{});
    // Sections start below the table header view, at that view's current frame height.
    double y = tableHeaderView_ ? tableHeaderView_->frameHeight() : 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        int s = static_cast<int>(i);
        Section& sec = sections_[i];
        sec.rows = counts[i];
        sec.y = y;
        if (ds) {
            sec.headerTitle = ds->titleForHeaderInSection(*this, s);
            sec.footerTitle = ds->titleForFooterInSection(*this, s);
        }
        // Without a delegate value, the height comes from the title and the style. Example:
        // grouped without a title gives 10, grouped with a title gives 45, and plain without a
        // title gives 0.
        auto headerH = d ? d->heightForHeaderInSection(*this, s) : std::nullopt;
        if (!headerH) {
            if (sec.headerTitle)
                headerH = grouped ? kGroupedHeaderTitleHeight : kPlainTitleHeight;
            else if (grouped)
                headerH = kGroupedGap;
            else
                headerH = 0;
        }
        auto footerH = d ? d->heightForFooterInSection(*this, s) : std::nullopt;
        if (!footerH) {
            if (sec.footerTitle)
                footerH = grouped ? kGroupedFooterTitleHeight : kPlainTitleHeight;
            else if (grouped)
                footerH = kGroupedGap;
            else
                footerH = 0;
        }
        // Negative heights become 0, which keeps rowY non-decreasing for the binary search in
        // layoutRows.
        sec.headerHeight = std::max(0.0, *headerH);
        sec.footerHeight = std::max(0.0, *footerH);
        sec.rowHeights.resize(sec.rows);
        sec.rowY.resize(sec.rows);
        double ry = y + sec.headerHeight;
        for (int r = 0; r < sec.rows; ++r) {
            auto rh = d ? d->heightForRowAtIndexPath(*this, IndexPath{s, r}) : std::nullopt;
            // Rows without a delegate height use rowHeight_. Example: in plain style with no
            // header view, an untitled section 0 with three 44-high rows places them at 0, 44 and
            // 88, and section 1 then starts at 132.
            sec.rowHeights[r] = std::max(0.0, rh.value_or(rowHeight_));
            sec.rowY[r] = ry;
            ry += sec.rowHeights[r];
        }
        y = ry + sec.footerHeight;
    }
    if (tableFooterView_) {
        // The footer view sits directly below the last section and adds its height to the content.
        tableFooterView_->setFrame(Rect(0, y, bounds().width(), tableFooterView_->frameHeight()));
        y += tableFooterView_->frameHeight();
    }
    if (tableHeaderView_)
        tableHeaderView_->setFrame(Rect(0, 0, bounds().width(), tableHeaderView_->frameHeight()));
    contentHeight_ = y;
    // Remembered so layoutSubviews can detect a width change, which moves cells and section views
    // and so needs a rebuild.
    geometryWidth_ = bounds().width();
    setContentSize({bounds().width(), y});
}

void TableView::reloadData() {
    // A reload requested from a callback during a reload is ignored.
    if (loading_) return;
    loading_ = true;
    // Bumping the generation tells a layoutRows pass in progress that its paths are stale.
    ++generation_;
    auto keep = weak_from_this().lock();
    // The delegate hears the end of a swipe, or its controller stays in editing mode.
    endSwipe(true);
    // Every visible cell goes back to its pool before the counts are asked, so the data source can
    // dequeue them for the new rows.
    for (auto& [path, cell] : visible_) enqueue(cell);
    visible_.clear();
    clearSectionViews();
    if (selected_) {
        // Reloading forgets the selection.
        selected_.reset();
    }
    std::vector<int> counts;
    queryCounts(counts);
    rebuildGeometry(counts);
    // layoutRows does nothing until loaded_ is true and loading_ is false again, which happens
    // just below.
    loaded_ = true;
    // Keep the offset inside the new content.
    Point off = contentOffset();
    // Example: content that shrinks to 300 in a 480-high view gives maxY 0, so an offset of 200 is
    // pulled back to 0.
    double maxY = std::max(0.0, contentHeight_ - bounds().height());
    if (off.y > maxY) setContentOffset({off.x, maxY});
    loading_ = false;
    layoutRows();
}

int TableView::numberOfSections() {
    ensureLoaded();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureLoaded();
    // An out-of-range section reports 0 rows rather than failing.
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return sections_[section].rows;
}

// Checks against the current geometry without loading; the public callers run ensureLoaded first.
bool TableView::validPath(const IndexPath& p) const {
    return p.section >= 0 && p.section < static_cast<int>(sections_.size()) && p.row >= 0 &&
           p.row < sections_[p.section].rows;
}

// --- cells ---

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    if (!cell) return;
    // The cell is detached only if this table hosts it, and it loses its table link in either
    // case.
    if (cell->superview().get() == this) cell->removeFromSuperview();
    cell->setTableView({});
    // Cells without a reuse identifier are dropped, not pooled, and the find keeps a cell from
    // entering a pool twice.
    if (!cell->reuseIdentifier().empty()) {
        auto& pool = reusePool_[cell->reuseIdentifier()];
        if (std::find(pool.begin(), pool.end(), cell) == pool.end()) pool.push_back(cell);
    }
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    // The most recently pooled cell is handed out first, after prepareForReuse.
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

Rect TableView::cellFrame(const IndexPath& p) const {
    const Section& sec = sections_[p.section];
    double w = bounds().width();
    // Example: a 320-wide grouped table gives rows x 10 and width 300.
    if (style_ == TableViewStyle::Grouped)
        return Rect(kGroupedInset, sec.rowY[p.row], std::max(0.0, w - 2 * kGroupedInset),
                    sec.rowHeights[p.row]);
    return Rect(0, sec.rowY[p.row], w, sec.rowHeights[p.row]);
}

void TableView::configureCell(TableViewCell& cell, const IndexPath& path) {
    auto d = delegate_.lock();
    auto ds = dataSource_.lock();
    // A row is editable only when the data source says so; an editable row takes its style from
    // the delegate, or Delete without one, and any other row gets None.
    bool editable = ds ? ds->canEditRowAtIndexPath(*this, path) : false;
    auto style = editable && d
                     ? d->editingStyleForRowAtIndexPath(*this, path)
                     : (editable ? TableViewCellEditingStyle::Delete : TableViewCellEditingStyle::None);
    cell.setTableView(std::static_pointer_cast<TableView>(weak_from_this().lock()));
    cell.setEditingStyle(style);
    cell.setShouldIndentWhileEditing(d ? d->shouldIndentWhileEditingRowAtIndexPath(*this, path) : true);
    // A swipe shows one row's confirmation without putting the others in editing mode.
    cell.setEditing(editing_ && !swipeRow_);
    cell.setSelected(selected_ && *selected_ == path);
    cell.setFrame(cellFrame(path));
    // Forcing layout now sizes the cell's subviews for the new frame even when the frame did not
    // change.
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& path) {
    auto ds = dataSource_.lock();
    std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRowAtIndexPath(*this, path) : nullptr;
    if (!cell) {
        // A missing cell is logged and replaced with a blank one so the row still fills its place.
        logLine("TableView: no cell for row %s; showing an empty one", path.description().c_str());
        cell = std::make_shared<TableViewCell>();
    }
    // A data source that keeps its own cells hands them back without
    // dequeuing: take the cell out of its pool, or another row gets it too.
    if (auto pool = reusePool_.find(cell->reuseIdentifier()); pool != reusePool_.end())
        pool->second.erase(std::remove(pool->second.begin(), pool->second.end(), cell), pool->second.end());
    configureCell(*cell, path);
    // willDisplayCell comes after configuration, so the delegate sees the final frame and state.
    if (auto d = delegate_.lock()) d->willDisplayCell(*this, *cell, path);
    return cell;
}

std::shared_ptr<View> TableView::makeSectionView(int s, bool header) {
    const Section& sec = sections_[s];
    auto d = delegate_.lock();
    // A delegate view wins; otherwise a label view is built only when the section has a title, and
    // with neither the space stays empty.
    std::shared_ptr<View> v =
        d ? (header ? d->viewForHeaderInSection(*this, s) : d->viewForFooterInSection(*this, s)) : nullptr;
    const auto& title = header ? sec.headerTitle : sec.footerTitle;
    if (!v && title) {
        bool grouped = style_ == TableViewStyle::Grouped;
        v = std::make_shared<SectionHeaderLabelView>();
        v->setBackgroundColor(grouped ? Color::clear() : Color::rgba(0.6, 0.66, 0.72, 0.9));
        auto label = std::make_shared<Label>();
        label->setText(*title);
        label->setBackgroundColor(Color::clear());
        label->setNumberOfLines(0);
        if (header) {
            label->setFont(grouped ? Font::boldSystemFont(17) : Font::boldSystemFont(18));
            label->setTextColor(grouped ? Color::rgba(0.3, 0.34, 0.42) : Color::white());
        } else {
            label->setFont(Font::systemFont(15));
            label->setTextColor(grouped ? Color::rgba(0.3, 0.34, 0.42) : Color::white());
            if (grouped) label->setTextAlignment(TextAlignment::Center);
        }
        // Tag 1 lets the framing step below find the label again.
        label->setTag(1);
        v->addSubview(label);
    }
    if (!v) return nullptr;
    double h = header ? sec.headerHeight : sec.footerHeight;
    // Example: a section at 100 that is 200 high with a 40-high footer puts the footer at 260.
    double y = header ? sec.y : sec.y + sec.height() - sec.footerHeight;
    v->setFrame(Rect(0, y, bounds().width(), h));
    // Only title views built here get their label inset (19 in grouped style, 12 in plain); a
    // subview tagged 1 inside a delegate's view is left alone.
    if (auto label = v->viewWithTag(1); label && dynamic_cast<SectionHeaderLabelView*>(v.get())) {
        double inset = style_ == TableViewStyle::Grouped ? 19 : 12;
        label->setFrame(Rect(inset, 0, std::max(0.0, bounds().width() - 2 * inset), h));
    }
    return v;
}

void TableView::clearSectionViews() {
    for (auto* m : {&headers_, &footers_}) {
        for (auto& [s, v] : *m) {
            if (v->superview().get() == this) v->removeFromSuperview();
        }
        m->clear();
    }
}

void TableView::layoutRows() {
    // Does nothing when called again during a pass, during a reload, or before the first load.
    if (layingOut_ || loading_ || !loaded_) return;
    layingOut_ = true;
    auto keep = weak_from_this().lock();
    // The visible band in content coordinates.
    double top = contentOffset().y, bottom = top + bounds().height();

    std::set<IndexPath> needed;
    std::set<int> neededHeaders, neededFooters;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const Section& sec = sections_[s];
        double sh = sec.height();
        // Sections wholly outside the band are skipped without looking at their rows.
        if (!overlaps(sec.y, sh, top, bottom)) continue;
        if (overlaps(sec.y, sec.headerHeight, top, bottom)) neededHeaders.insert(s);
        if (overlaps(sec.y + sh - sec.footerHeight, sec.footerHeight, top, bottom)) neededFooters.insert(s);
        // upper_bound finds the first row that starts below top, and the row before it may still
        // reach into the band. Example: rows at 0, 44 and 88 with top 50 begin the scan at row 1.
        auto first = std::upper_bound(sec.rowY.begin(), sec.rowY.end(), top);
        int r = static_cast<int>(first - sec.rowY.begin()) - 1;
        // The scan stops at the first row that starts at or below bottom.
        for (r = std::max(r, 0); r < sec.rows && sec.rowY[r] < bottom; ++r) {
            if (overlaps(sec.rowY[r], sec.rowHeights[r], top, bottom)) needed.insert(IndexPath{s, r});
        }
    }

    // Rows that left go back to their pools first, so the new ones can reuse them.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!needed.count(it->first)) {
            enqueue(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    int generation = generation_;
    for (auto& path : needed) {
        // The data source may reload the table while it builds a cell: start over then.
        if (generation != generation_) break;
        auto it = visible_.find(path);
        if (it != visible_.end()) {
            // Rows that stay visible are reconfigured in place, taking new frames, selection and
            // editing state.
            configureCell(*it->second, path);
            continue;
        }
        auto cell = makeCell(path);
        // A reload during makeCell makes the new cell belong to stale paths, so it is pooled and
        // the pass stops.
        if (generation != generation_) {
            enqueue(cell);
            break;
        }
        visible_[path] = cell;
        // Index 0 puts cells behind the section views, which are added on top with addSubview.
        if (cell->superview().get() != this) insertSubview(cell, 0);
    }
    if (generation != generation_) {
        layingOut_ = false;
        // At most three nested retries; relayouts_ counts the depth and is decremented on the way
        // out.
        if (++relayouts_ <= 3)
            layoutRows();
        else
            logLine("TableView: the data source keeps reloading while rows are built; some rows stay empty");
        --relayouts_;
        return;
    }

    // Headers and footers go through the same remove-then-create step, and the flag tells
    // makeSectionView which one to build.
    for (auto [m, wanted, header] :
         {std::tuple{&headers_, &neededHeaders, true}, std::tuple{&footers_, &neededFooters, false}}) {
        for (auto it = m->begin(); it != m->end();) {
            if (!wanted->count(it->first)) {
                if (it->second->superview().get() == this) it->second->removeFromSuperview();
                it = m->erase(it);
            } else {
                ++it;
            }
        }
        for (int s : *wanted) {
            if (m->count(s)) continue;
            if (auto v = makeSectionView(s, header)) {
                (*m)[s] = v;
                addSubview(v);
            }
        }
    }
    layingOut_ = false;
}

void TableView::layoutSubviews() {
    if (!loaded_) {
        // An unloaded table loads only once it is in a window; the load itself lays out the rows.
        if (window()) ensureLoaded();
        return;
    }
    // A new width changes cell and section view frames, so the geometry is rebuilt from the stored
    // counts; titles and heights are asked again, but the row counts are not.
    if (bounds().width() != geometryWidth_) {
        std::vector<int> counts;
        for (auto& s : sections_) counts.push_back(s.rows);
        clearSectionViews();
        rebuildGeometry(counts);
    }
    layoutRows();
}

void TableView::contentOffsetChanged() {
    // Scrolling brings rows into the band and takes others out.
    if (loaded_) layoutRows();
}

void TableView::didMoveToWindow() {
    if (window()) ensureLoaded();
}

// --- geometry ---

Rect TableView::rectForSection(int s) {
    ensureLoaded();
    if (s < 0 || s >= static_cast<int>(sections_.size())) return Rect();
    // Section rectangles span the full width, even in grouped style where rows are inset.
    return Rect(0, sections_[s].y, bounds().width(), sections_[s].height());
}

Rect TableView::rectForHeaderInSection(int s) {
    ensureLoaded();
    if (s < 0 || s >= static_cast<int>(sections_.size())) return Rect();
    return Rect(0, sections_[s].y, bounds().width(), sections_[s].headerHeight);
}

Rect TableView::rectForFooterInSection(int s) {
    ensureLoaded();
    if (s < 0 || s >= static_cast<int>(sections_.size())) return Rect();
    const Section& sec = sections_[s];
    return Rect(0, sec.y + sec.height() - sec.footerHeight, bounds().width(), sec.footerHeight);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& p) {
    ensureLoaded();
    if (!validPath(p)) return Rect();
    return cellFrame(p);
}

// A linear scan over every row; points in headers, footers or the table's own header and footer
// views give nullopt.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureLoaded();
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const Section& sec = sections_[s];
        for (int r = 0; r < sec.rows; ++r) {
            if (p.y >= sec.rowY[r] && p.y < sec.rowY[r] + sec.rowHeights[r]) return IndexPath{s, r};
        }
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    ensureLoaded();
    std::vector<IndexPath> out;
    // Paths come out in index-path order, since visible_ is an ordered map.
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    ensureLoaded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [p, c] : visible_) out.push_back(c);
    return out;
}

// Only rows with a live cell answer; a valid row that is off screen gives nullptr.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& p) {
    ensureLoaded();
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

// Searches the live cells only, without loading.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [p, c] : visible_) {
        if (c.get() == &cell) return p;
    }
    return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(int s) {
    ensureLoaded();
    auto it = headers_.find(s);
    return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int s) {
    ensureLoaded();
    auto it = footers_.find(s);
    return it == footers_.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& p, TableViewScrollPosition position, bool animated) {
    ensureLoaded();
    if (!validPath(p)) {
        logLine("TableView: cannot scroll to row %s, which does not exist", p.description().c_str());
        return;
    }
    Rect r = cellFrame(p);
    double h = bounds().height();
    double y = contentOffset().y;
    // Example: a 480-high view and a 44-high row at 1000 give 1000 for Top, 782 for Middle and 564
    // for Bottom; None scrolls only when the row is partly out of view, and only by the least
    // amount.
    switch (position) {
        case TableViewScrollPosition::Top:
            y = r.y();
            break;
        case TableViewScrollPosition::Middle:
            y = r.y() + r.height() / 2 - h / 2;
            break;
        case TableViewScrollPosition::Bottom:
            y = r.maxY() - h;
            break;
        case TableViewScrollPosition::None:
            if (r.y() < y)
                y = r.y();
            else if (r.maxY() > y + h)
                y = r.maxY() - h;
            break;
    }
    double maxY = std::max(0.0, contentHeight_ - h);
    // The offset stays within the content, so rows near either end may not reach the requested
    // position.
    y = std::clamp(y, 0.0, maxY);
    if (y != contentOffset().y) setContentOffset({contentOffset().x, y}, animated);
}

// --- selection ---

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& p, bool animated,
                                     TableViewScrollPosition position) {
    ensureLoaded();
    // The old selection is cleared even when p is nullopt or invalid, so passing nullopt
    // deselects.
    if (selected_) {
        if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, animated);
        selected_.reset();
    }
    if (!p || !validPath(*p)) return;
    selected_ = p;
    if (auto c = cellForRowAtIndexPath(*p)) c->setSelected(true, animated);
    // Scrolls only when a position is given.
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*p, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& p, bool animated) {
    // Any path other than the selected one is ignored.
    if (!selected_ || *selected_ != p) return;
    selected_.reset();
    if (auto c = cellForRowAtIndexPath(p)) c->setSelected(false, animated);
}

bool TableView::selectRowFromUser(const IndexPath& path) {
    ensureLoaded();
    auto keep = weak_from_this().lock();
    if (swipeRow_) {
        cancelSwipeToDelete();
        return false;
    }
    if (!validPath(path)) return false;
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return false;
    auto d = delegate_.lock();
    // The delegate may redirect the selection to another row or veto it with nullopt.
    std::optional<IndexPath> target = d ? d->willSelectRowAtIndexPath(*this, path) : path;
    if (!target || !validPath(*target)) return false;
    // A different earlier selection is deselected and reported first; selecting the same row again
    // reports only didSelect.
    if (selected_ && *selected_ != *target) {
        IndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (d) d->didDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPath(*target, false, TableViewScrollPosition::None);
    if (d) d->didSelectRowAtIndexPath(*this, *target);
    return true;
}

// --- editing ---

void TableView::setEditing(bool editing, bool animated) {
    // Leaving editing while a swipe is showing ends the swipe and tells the delegate; the other
    // cells were never in editing mode, so they are left as they are.
    if (!editing && swipeRow_) {
        endSwipe(true);
        editing_ = false;
        return;
    }
    if (editing_ == editing) return;
    editing_ = editing;
    if (swipeRow_) return;  // a swipe turns on editing for its row only
    for (auto& [p, c] : visible_) {
        c->setShowingDeleteConfirmation(false);
        c->setEditing(editing, animated);
    }
}

bool TableView::swipeToDeleteFromUser(const IndexPath& path) {
    ensureLoaded();
    auto keep = weak_from_this().lock();
    // The swipe is refused in full editing mode, on rows that do not exist, on rows the data
    // source will not edit, and on rows whose style is not Delete.
    if (editing_ || !validPath(path)) return false;
    auto ds = dataSource_.lock();
    if (!ds || !ds->canEditRowAtIndexPath(*this, path)) return false;
    auto d = delegate_.lock();
    auto style = d ? d->editingStyleForRowAtIndexPath(*this, path) : TableViewCellEditingStyle::Delete;
    if (style != TableViewCellEditingStyle::Delete) return false;
    if (swipeRow_) endSwipe(true);
    // The row is scrolled into view before its confirmation is shown.
    scrollToRowAtIndexPath(path, TableViewScrollPosition::None, false);
    // swipeRow_ is set before the delegate hears willBegin, so a delegate that ends editing there
    // clears it, which the check below catches.
    swipeRow_ = path;
    if (d) d->willBeginEditingRowAtIndexPath(*this, path);
    editing_ = true;
    if (!swipeRow_) return false;  // the delegate ended it
    std::string title = d ? d->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, path) : "Delete";
    if (auto c = cellForRowAtIndexPath(*swipeRow_)) c->setShowingDeleteConfirmation(true, title);
    return true;
}

void TableView::swipedFromUser(Point startInContent) {
    // The start point is in content coordinates; a swipe that starts outside every row does
    // nothing.
    if (auto row = indexPathForRowAtPoint(startInContent)) swipeToDeleteFromUser(*row);
}

void TableView::endSwipe(bool notify) {
    // With no swiped row nothing happens and the delegate is not told.
    if (!swipeRow_) return;
    IndexPath path = *swipeRow_;
    swipeRow_.reset();
    // The swipe had set editing_ for its row, so ending it clears the flag.
    editing_ = false;
    if (auto c = cellForRowAtIndexPath(path)) c->setShowingDeleteConfirmation(false);
    if (notify) {
        if (auto d = delegate_.lock()) d->didEndEditingRowAtIndexPath(*this, path);
    }
}

void TableView::cancelSwipeToDelete() {
    auto keep = weak_from_this().lock();
    endSwipe(true);
}

void TableView::accessoryButtonTappedInCell(TableViewCell& cell) {
    auto keep = weak_from_this().lock();
    auto path = indexPathForCell(cell);
    if (!path) return;
    if (auto d = delegate_.lock()) d->accessoryButtonTappedForRowWithIndexPath(*this, *path);
}

void TableView::editingControlTappedInCell(TableViewCell& cell) {
    auto keep = weak_from_this().lock();
    auto path = indexPathForCell(cell);
    if (!path) return;
    // The insert control commits at once, with no confirmation step.
    if (cell.editingStyle() == TableViewCellEditingStyle::Insert) {
        if (auto ds = dataSource_.lock())
            ds->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, *path);
        return;
    }
    // The minus control shows (or hides) the row's delete confirmation.
    bool show = !cell.showingDeleteConfirmation();
    // Every visible confirmation is hidden before the tapped row's is toggled, so at most this one
    // is left showing.
    for (auto& [p, c] : visible_) c->setShowingDeleteConfirmation(false);
    if (show) {
        auto d = delegate_.lock();
        cell.setShowingDeleteConfirmation(
            true, d ? d->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, *path) : "Delete");
    }
}

void TableView::deleteConfirmedInCell(TableViewCell& cell) {
    auto keep = weak_from_this().lock();
    // The strong reference keeps the cell alive while the data source deletes its row, which may
    // pool or drop it.
    auto cellKeep = std::static_pointer_cast<TableViewCell>(cell.shared_from_this());
    auto path = indexPathForCell(cell);
    if (!path) return;
    cell.setShowingDeleteConfirmation(false);
    // Noted before the commit, because a deleteRows call from the data source can already end the
    // swipe in applyBatch.
    bool swiped = swipeRow_.has_value();
    if (auto ds = dataSource_.lock()) ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *path);
    // If the swipe outlived the commit (for example, nothing was deleted), it is ended here and
    // the delegate is told once.
    if (swiped && swipeRow_) {
        IndexPath p = *swipeRow_;
        swipeRow_.reset();
        editing_ = false;
        if (auto d = delegate_.lock()) d->didEndEditingRowAtIndexPath(*this, p);
    }
}

// --- updates ---

void TableView::beginUpdates() {
    // Nested begin/end pairs collect changes into pending_, and only the outermost endUpdates
    // applies them.
    ++updateDepth_;
}

void TableView::endUpdates() {
    // An endUpdates without a matching begin is ignored.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    // pending_ is emptied before the batch is applied, so changes made from callbacks during
    // applyBatch start a new batch.
    Batch b = std::move(pending_);
    pending_ = Batch{};
    applyBatch(std::move(b));
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    // A single change call is its own batch unless a beginUpdates/endUpdates pair wraps it.
    beginUpdates();
    pending_.insertRows.insert(pending_.insertRows.end(), paths.begin(), paths.end());
    endUpdates();
}
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    pending_.deleteRows.insert(pending_.deleteRows.end(), paths.begin(), paths.end());
    endUpdates();
}
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation) {
    beginUpdates();
    pending_.reloadRows.insert(pending_.reloadRows.end(), paths.begin(), paths.end());
    endUpdates();
}
void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation) {
    beginUpdates();
    pending_.insertSections.insert(pending_.insertSections.end(), sections.begin(), sections.end());
    endUpdates();
}
void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation) {
    beginUpdates();
    pending_.deleteSections.insert(pending_.deleteSections.end(), sections.begin(), sections.end());
    endUpdates();
}
void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation) {
    beginUpdates();
    pending_.reloadSections.insert(pending_.reloadSections.end(), sections.begin(), sections.end());
    endUpdates();
}

namespace {

// Old positions that survive, in order, assigned to the new positions that
// are not inserted: old index -> new index (-1 for removed ones).
std::vector<int> mapPositions(int oldCount, int newCount, const std::set<int>& removed,
                              const std::set<int>& inserted) {
    // Example: 4 old positions with removed {1}, inserted {0} and 4 new positions map to [1, -1,
    // 2, 3].
    std::vector<int> map(std::max(0, oldCount), -1);
    int next = 0;
    for (int o = 0; o < oldCount; ++o) {
        if (removed.count(o)) continue;
        while (next < newCount && inserted.count(next)) ++next;
        // When the new positions run out, the remaining old ones stay at -1.
        if (next >= newCount) break;
        map[o] = next++;
    }
    return map;
}

}  // namespace

void TableView::applyBatch(Batch batch) {
    if (batch.empty()) return;
    auto keep = weak_from_this().lock();
    // A batch that arrives before the first load just loads.
    if (!loaded_) {
        reloadData();
        return;
    }
    std::vector<int> oldCounts;
    for (auto& s : sections_) oldCounts.push_back(s.rows);
    std::vector<int> newCounts;
    // The new counts come from the data source, which must already reflect the changes.
    queryCounts(newCounts);
    int oldSections = static_cast<int>(oldCounts.size()), newSections = static_cast<int>(newCounts.size());

    std::set<int> delSec(batch.deleteSections.begin(), batch.deleteSections.end());
    std::set<int> insSec(batch.insertSections.begin(), batch.insertSections.end());
    std::set<int> reloadSec(batch.reloadSections.begin(), batch.reloadSections.end());
    bool ok = true;
    // Deleted sections must exist in the old numbering and inserted ones in the new, and the
    // totals must balance. Example: 3 old sections with delete {1} and insert {0, 2} need 4 new
    // sections.
    for (int s : delSec) ok = ok && s >= 0 && s < oldSections;
    for (int s : insSec) ok = ok && s >= 0 && s < newSections;
    ok = ok && oldSections - static_cast<int>(delSec.size()) + static_cast<int>(insSec.size()) == newSections;
    std::vector<int> secMap =
        ok ? mapPositions(oldSections, newSections, delSec, insSec) : std::vector<int>{};

    // Row changes per section: deletions and reloads in old numbering, insertions in new.
    std::map<int, std::set<int>> delRows, insRows, reloadRows;
    if (ok) {
        // Deleted and reloaded rows must exist in the old counts, inserted rows in the new ones;
        // the first bad path stops any further collection.
        for (auto& p : batch.deleteRows) {
            ok =
                ok && p.section >= 0 && p.section < oldSections && p.row >= 0 && p.row < oldCounts[p.section];
            if (ok) delRows[p.section].insert(p.row);
        }
        for (auto& p : batch.reloadRows) {
            ok =
                ok && p.section >= 0 && p.section < oldSections && p.row >= 0 && p.row < oldCounts[p.section];
            if (ok) reloadRows[p.section].insert(p.row);
        }
        for (auto& p : batch.insertRows) {
            ok =
                ok && p.section >= 0 && p.section < newSections && p.row >= 0 && p.row < newCounts[p.section];
            if (ok) insRows[p.section].insert(p.row);
        }
    }
    if (ok) {
        // Each surviving section that is not reloaded must balance as old rows minus deleted plus
        // inserted. Example: 5 old rows with 2 deleted and 1 inserted need 4 new rows; reloaded
        // sections are exempt.
        for (int o = 0; o < oldSections && ok; ++o) {
            int n = secMap[o];
            if (n < 0 || reloadSec.count(o)) continue;
            int expected =
                oldCounts[o] - static_cast<int>(delRows[o].size()) + static_cast<int>(insRows[n].size());
            if (expected != newCounts[n]) ok = false;
        }
    }
    if (!ok) {
        // Counts how many batches fell back to a full reload.
        ++inconsistentUpdates_;
        logLine("TableView: the row changes do not match the data source's counts; reloading every row");
        reloadData();
        return;
    }

    // The bump makes any layoutRows pass in progress stop with its stale paths.
    ++generation_;
    // Where an old path lands in the new numbering: nullopt when its section was deleted or
    // reloaded or the row itself was deleted or reloaded, otherwise the row's position mapped
    // within its section.
    auto mapPath = [&](const IndexPath& p) -> std::optional<IndexPath> {
        int n = secMap[p.section];
        if (n < 0 || reloadSec.count(p.section) || delRows[p.section].count(p.row) ||
            reloadRows[p.section].count(p.row))
            return std::nullopt;
        auto rows = mapPositions(oldCounts[p.section], newCounts[n], delRows[p.section], insRows[n]);
        if (p.row >= static_cast<int>(rows.size()) || rows[p.row] < 0) return std::nullopt;
        return IndexPath{n, rows[p.row]};
    };

    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [p, cell] : visible_) {
        // Surviving cells move to their new paths without being rebuilt and the rest are pooled;
        // layoutRows then reconfigures the moved cells and builds reloaded and inserted rows.
        if (auto np = mapPath(p))
            moved[*np] = cell;
        else
            enqueue(cell);
    }
    visible_ = std::move(moved);
    // The selection follows its row, or is dropped without a delegate callback when the row went
    // away.
    if (selected_) {
        auto np = mapPath(*selected_);
        selected_ = np;
    }
    // A swiped row that went away ends its swipe (told once the rows are in place).
    std::optional<IndexPath> endedSwipe;
    if (swipeRow_) {
        if (auto np = mapPath(*swipeRow_)) {
            swipeRow_ = np;
        } else {
            endedSwipe = swipeRow_;
            swipeRow_.reset();
            editing_ = false;
        }
    }
    // Section views are rebuilt because titles and positions may have changed.
    clearSectionViews();
    rebuildGeometry(newCounts);
    Point off = contentOffset();
    double maxY = std::max(0.0, contentHeight_ - bounds().height());
    if (off.y > maxY) setContentOffset({off.x, maxY});
    layoutRows();
    if (endedSwipe) {
        if (auto d = delegate_.lock()) d->didEndEditingRowAtIndexPath(*this, *endedSwipe);
    }
}

}  // namespace tdl

/*
 * Draws a column's cells with the file-name part of the path each one holds, elided in the middle
 * to fit the cell's text room, while the model keeps the full path. The tooltip shows that full
 * text. Both paint and VisibleText go through ShownText, so what a caller reads back is exactly
 * what is drawn.
 */
#include "SourceColumn.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace vm {

QString TSourceNameDelegate::ShownText(const QStyleOptionViewItem &option) const
{
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The style keeps a margin on both sides of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // A path with no file-name part, such as an empty one or one ending in a slash, falls back to
    // the whole text.
    const QString name = QFileInfo(option.text).fileName();
    // The margin comes off both ends: with a 120-pixel text rect and a focus margin of 2, the name
    // gets 120 − 2 × 3 = 114 pixels.
    return option.fontMetrics.elidedText(
        name.isEmpty() ? option.text : name, Qt::ElideMiddle, room.width() - 2 * margin);
}

QString TSourceNameDelegate::VisibleText(
    const QAbstractItemView *view, const QModelIndex &index) const
{
    // Rebuilds the option the view would pass to paint, from the view's font and the cell's visual
    // rect, so ShownText measures the same room the painted cell has.
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    option.widget = view;
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.rect = view->visualRect(index);
    option.showDecorationSelected = true;
    initStyleOption(&option, index);
    return ShownText(option);
}

void TSourceNameDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only the copy's text is replaced; the model's full path is left as it is.
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    shown.text = ShownText(shown);
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &shown, painter, widget);
}

bool TSourceNameDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event && view && event->type() == QEvent::ToolTip && index.isValid()) {
        // Every valid cell gets its full path as its tooltip, even when nothing was elided;
        // returning true keeps the base class from showing its own.
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace vm

// The task list's source column: each cell holds the source's full path and shows its file
// name, cut in the middle when the column is too narrow, with the full path as its tooltip.
#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace vm {

class TSourceNameDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text the cell of `index` shows in `view` as the view stands now.
    QString VisibleText(const QAbstractItemView *view, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    // The file name of the cell's path, cut to the text room of `option`.
    QString ShownText(const QStyleOptionViewItem &option) const;
};

} // namespace vm

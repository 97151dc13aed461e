// A layout that puts its items in a row, left to right, and starts a new row where the
// next item would pass the right edge: texts and buttons that share one row on a wide
// window and wrap on a narrow one instead of running into each other.
#pragma once

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
public:
    // gap: between items in a row; rowGap: between rows.
    FlowLayout(int gap, int rowGap, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // One row of everything: what the layout would like.
    QSize sizeHint() const override;
    // The widest item: the least width at which nothing is cut.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect (only works out the height when place is false) and returns
    // the height they take.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
    int m_rowGap;
};

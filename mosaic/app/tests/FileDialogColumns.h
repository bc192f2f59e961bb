// What a file dialog's list shows cut of the files' size, type and date.
#pragma once

#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/tests/PumpUntil.h"

namespace mosaic::testing {

// Once the dialog lists Rows files with their details (which come from the
// list's own thread), the Size, Type and Date columns that are narrower
// than their heading or a text in them, hidden, or past the list's edge,
// each as "heading: width of need at left in list width"; "no list" or
// "not listed" when there is nothing to measure.
inline std::vector<std::string> CutDetailColumns(QFileDialog& dialog, int rows) {
  auto* tree = dialog.findChild<QTreeView*>("treeView");
  if (!tree) return {"no list"};
  QAbstractItemModel* model = tree->model();
  auto text = [&](int row, int column) {
    return model->index(row, column, tree->rootIndex()).data().toString();
  };
  const bool loaded = platform::testing::PumpUntil([&] {
    if (model->rowCount(tree->rootIndex()) != rows) return false;
    for (int row = 0; row < rows; ++row)
      for (int column = 1; column <= 3; ++column)
        if (text(row, column).isEmpty()) return false;
    return true;
  });
  if (!loaded) return {"not listed"};
  QCoreApplication::processEvents();
  std::vector<std::string> cut;
  QHeaderView* header = tree->header();
  for (int column = 1; column <= 3; ++column) {
    const QString heading = model->headerData(column, Qt::Horizontal).toString();
    int need =
        std::max(header->fontMetrics().horizontalAdvance(heading), header->sectionSizeHint(column));
    for (int row = 0; row < rows; ++row)
      need = std::max(need, tree->fontMetrics().horizontalAdvance(text(row, column)));
    need = std::max(need, static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column));
    const int left = header->sectionViewportPosition(column);
    if (header->isSectionHidden(column) || header->sectionSize(column) < need || left < 0 ||
        left + header->sectionSize(column) > tree->viewport()->width())
      cut.push_back(heading.toStdString() + ": " + std::to_string(header->sectionSize(column)) +
                    " of " + std::to_string(need) + " at " + std::to_string(left) + " in " +
                    std::to_string(tree->viewport()->width()));
  }
  return cut;
}

}  // namespace mosaic::testing

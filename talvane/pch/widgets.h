// SPDX-License-Identifier: MIT
// The Qt headers most windows include, compiled once per library: parsing them is about half of a window's
// compile time. Sources still include what they use; this only makes it cheaper.
#pragma once

#include <QAction>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QString>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

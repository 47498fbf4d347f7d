// SPDX-License-Identifier: MIT
#include "transaction.h"

#include <QSet>
#include <QString>

namespace talvane {

namespace {

// Connections whose transaction a block is running right now; the user-interface thread is the only caller.
QSet<QString>& runningBlocks()
{
    static QSet<QString> connections;
    return connections;
}

// Marks the connection busy for as long as its block runs, whichever way the block leaves.
class BlockMark {
  public:
    explicit BlockMark(QString connection) : connection_(std::move(connection)) { runningBlocks().insert(connection_); }
    ~BlockMark() { runningBlocks().remove(connection_); }
    BlockMark(const BlockMark&) = delete;
    BlockMark& operator=(const BlockMark&) = delete;

  private:
    QString connection_;
};

// Rolls back unless committed, so that an exception thrown by the block never leaves the transaction open.
class OpenTransaction {
  public:
    explicit OpenTransaction(QSqlDatabase db) : db_(std::move(db)) {}
    ~OpenTransaction()
    {
        if (!done_)
            db_.rollback();
    }
    OpenTransaction(const OpenTransaction&) = delete;
    OpenTransaction& operator=(const OpenTransaction&) = delete;

    bool commit()
    {
        done_ = db_.commit();
        return done_;
    }

  private:
    QSqlDatabase db_;
    bool done_ = false;
};

} // namespace

bool RunTransaction(const QSqlDatabase& db, const std::function<bool()>& block)
{
    if (runningBlocks().contains(db.connectionName()))
        return false;
    QSqlDatabase connection = db;
    // Neither engine tells through Qt whether a transaction is open; a rollback without one is refused and harmless.
    connection.rollback();
    if (!connection.transaction())
        return false;
    const BlockMark mark(connection.connectionName());
    OpenTransaction transaction(connection);
    return block() && transaction.commit();
}

} // namespace talvane

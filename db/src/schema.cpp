#include "schema.h"

#include "password_hash.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

static void initSchemaResources() { Q_INIT_RESOURCE(taldb_schema); }

namespace taldb {

namespace {

// One script serves both engines: it uses only types and statements that both understand.
QString readScript()
{
    initSchemaResources();
    QFile file(QStringLiteral(":/taldb/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString withoutComments(const QString& script)
{
    QStringList kept;
    for (const QString& line : script.split(u'\n')) {
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            kept << line;
    }
    return kept.join(u'\n');
}

} // namespace

QStringList tableNames()
{
    return {QStringLiteral("tb_bill"),
            QStringLiteral("tb_bill_item"),
            QStringLiteral("tb_bill_shop"),
            QStringLiteral("tb_billtemp"),
            QStringLiteral("tb_bill_itemtemp"),
            QStringLiteral("tb_bill_shoptemp"),
            QStringLiteral("tb_userpassword"),
            QStringLiteral("tb_identinfo"),
            QStringLiteral("tb_slxx"),
            QStringLiteral("tb_taxinfo"),
            QStringLiteral("td_billstatus"),
            QStringLiteral("tb_item"),
            QStringLiteral("tb_class"),
            QStringLiteral("tb_guest"),
            QStringLiteral("tb_paymode"),
            QStringLiteral("tb_declare"),
            QStringLiteral("tb_invinfoup"),
            QStringLiteral("tb_printsetup"),
            QStringLiteral("tb_defaultprintsetup")};
}

QStringList schemaStatements()
{
    QStringList statements;
    // No statement of the script contains a semicolon inside a literal.
    for (const QString& part : withoutComments(readScript()).split(u';')) {
        const QString statement = part.trimmed();
        if (!statement.isEmpty())
            statements << statement;
    }
    return statements;
}

std::optional<QString> createSchema(QSqlDatabase& db)
{
    if (db.tables().contains(QStringLiteral("tb_userpassword"), Qt::CaseInsensitive))
        return QStringLiteral("the database already holds talvane tables");
    const QStringList statements = schemaStatements();
    if (statements.isEmpty())
        return QStringLiteral("the schema script is missing");
    if (!db.transaction())
        return db.lastError().text();
    QSqlQuery query(db);
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            const QString error = query.lastError().text();
            db.rollback();
            return error;
        }
    }
    if (!db.commit())
        return db.lastError().text();
    return std::nullopt;
}

std::optional<QString> addOperator(QSqlDatabase& db, int userNo, const QString& name, const QString& password,
                                   int privilege)
{
    if (name.trimmed().isEmpty() || password.isEmpty())
        return QStringLiteral("operator name and password must not be empty");
    const auto hash = hashPassword(password.toStdString());
    if (!hash)
        return QStringLiteral("password hashing failed");
    QSqlQuery query(db);
    query.prepare(QStringLiteral("insert into tb_userpassword values(?,?,?,?)"));
    query.addBindValue(userNo);
    query.addBindValue(name.trimmed());
    query.addBindValue(QString::fromStdString(*hash));
    query.addBindValue(privilege);
    if (!query.exec())
        return query.lastError().text();
    return std::nullopt;
}

} // namespace taldb

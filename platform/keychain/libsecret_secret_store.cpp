#include "platform/keychain/libsecret_secret_store.h"

#include "core/kit/identifiers.h"

#include <QScopeGuard>

// GLib names a struct member after Qt's `signals` keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace vantrel {

namespace {

const SecretSchema* agentSchema()
{
    static const SecretSchema schema = {
        ids::kAgentBundleIdentifier,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

bool inSchema(const SecretAttributes& attributes)
{
    static const QStringList names {
        QStringLiteral("service"), QStringLiteral("account"), QStringLiteral("accessGroup")};
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        if (!names.contains(it.key()))
            return false;
    }
    return !attributes.isEmpty();
}

// A GHashTable of UTF-8 copies, as the libsecret calls take their attributes.
struct AttributeTable
{
    explicit AttributeTable(const SecretAttributes& attributes)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free))
    {
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            g_hash_table_insert(
                table, g_strdup(it.key().toUtf8().constData()), g_strdup(it.value().toUtf8().constData()));
    }
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;
    ~AttributeTable() { g_hash_table_unref(table); }

    GHashTable* table;
};

} // namespace

std::optional<QByteArray> LibsecretSecretStore::read(const SecretAttributes& attributes)
{
    if (!inSchema(attributes))
        return std::nullopt;
    const AttributeTable table(attributes);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(agentSchema(), table.table, nullptr, &error);
    const auto cleanup = qScopeGuard([&] {
        if (value)
            secret_value_unref(value);
        g_clear_error(&error);
    });
    if (error || !value)
        return std::nullopt;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    return QByteArray(data, static_cast<qsizetype>(length));
}

bool LibsecretSecretStore::write(const SecretAttributes& attributes, const QByteArray& secret)
{
    if (!inSchema(attributes))
        return false;
    const AttributeTable table(attributes);
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(
        agentSchema(), table.table, SECRET_COLLECTION_DEFAULT, ids::kAgentBundleIdentifier, value, nullptr, &error);
    secret_value_unref(value);
    g_clear_error(&error);
    return stored;
}

bool LibsecretSecretStore::remove(const SecretAttributes& attributes)
{
    if (!inSchema(attributes))
        return false;
    const AttributeTable table(attributes);
    GError* error = nullptr;
    secret_password_clearv_sync(agentSchema(), table.table, nullptr, &error);
    const bool failed = error != nullptr;
    g_clear_error(&error);
    return !failed;
}

} // namespace vantrel

/*
 * Each call turns a map of attributes into a GLib hash table and makes one blocking libsecret
 * request under the agent's schema. The map is checked first, so one that does not fit the schema
 * fails before libsecret is asked. Failures come back as text taken from the GError, while a
 * lookup or removal that merely matches nothing is no failure. Items, values and errors that
 * libsecret hands out are released before the call returns.
 */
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

// Any non-empty subset of the three names passes: {service} does, {service, user} does not. An
// empty map fails because it would narrow nothing within the schema, and a removal could then
// reach secrets the caller never named.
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
    // The table frees its keys and values with g_free, so both are duplicated with g_strdup; the
    // UTF-8 temporaries die at the end of the statement.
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

const QString kOutsideSchema = QStringLiteral("attributes outside the agent's schema");

// The error's text, once, and the error freed.
QString takeReason(GError*& error)
{
    // The text is copied first because it belongs to the error. The caller must pass an error that
    // is set.
    const QString reason = QString::fromUtf8(error->message);
    g_clear_error(&error);
    return reason;
}

} // namespace

SecretStore::Found LibsecretSecretStore::find(const SecretAttributes& attributes)
{
    if (!inSchema(attributes))
        return {false, kOutsideSchema};
    const AttributeTable table(attributes);
    GError* error = nullptr;
    // Without search flags libsecret neither unlocks items nor loads their secrets, and one match
    // is enough to answer.
    GList* items = secret_password_searchv_sync(agentSchema(), table.table, SECRET_SEARCH_NONE, nullptr, &error);
    if (error)
        return {false, takeReason(error)};
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return {found, std::nullopt};
}

SecretStore::Read LibsecretSecretStore::read(const SecretAttributes& attributes)
{
    if (!inSchema(attributes))
        return {std::nullopt, kOutsideSchema};
    const AttributeTable table(attributes);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(agentSchema(), table.table, nullptr, &error);
    // Runs on each return below, after the result has copied the bytes out of the value.
    const auto release = qScopeGuard([&] {
        if (value)
            secret_value_unref(value);
    });
    if (error)
        return {std::nullopt, takeReason(error)};
    // Neither value nor error means no match; a stored empty secret still yields a QByteArray, of
    // length 0.
    if (!value)
        return {};
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    return {QByteArray(data, static_cast<qsizetype>(length)), std::nullopt};
}

std::optional<QString> LibsecretSecretStore::write(const SecretAttributes& attributes, const QByteArray& secret)
{
    if (!inSchema(attributes))
        return kOutsideSchema;
    const AttributeTable table(attributes);
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(
        agentSchema(), table.table, SECRET_COLLECTION_DEFAULT, ids::kAgentBundleIdentifier, value, nullptr, &error);
    secret_value_unref(value);
    if (error)
        return takeReason(error);
    if (!stored)
        return QStringLiteral("the secret service stored nothing");
    return std::nullopt;
}

std::optional<QString> LibsecretSecretStore::remove(const SecretAttributes& attributes)
{
    if (!inSchema(attributes))
        return kOutsideSchema;
    const AttributeTable table(attributes);
    GError* error = nullptr;
    // The returned flag is ignored: false without an error means that nothing matched, which
    // counts as success here.
    secret_password_clearv_sync(agentSchema(), table.table, nullptr, &error);
    if (error)
        return takeReason(error);
    return std::nullopt;
}

} // namespace vantrel

#pragma once

// Values for walking the RPC surface: a sample for every parameter type it uses, and the fields of each
// value, so that a value that crossed the link can be compared with the one that was sent field by field.

#include <QMetaMethod>
#include <QVariantList>

// A raw device-87 registration with valid check digits.
QString validRegistrationLine();

// A sample of this meta-type; salt makes the samples of one call differ from each other.
QVariant sampleOf(int type, int salt);
QVariantList samplesFor(const QMetaMethod& method);

// The fields of a record (every accessor, nested lists included); any other value is its own field.
QVariantList fieldsOf(const QVariant& value);
QVariantList fieldsOf(const QVariantList& values);

// Calls the method on the object with these values and returns what the call returned.
QVariant invoke(QObject* object, const QMetaMethod& method, const QVariantList& values);

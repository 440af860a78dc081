// The English text of every public error code.
#pragma once

// A constant text, never NULL and never released; "" for codes without one.
const char *hn_get_error_string_internal(int code);

// Keeps the library non-empty while its widgets are being written.

// Placeholder until the widget kit lands.

# Build-time defaults of the deployment settings. Each can be overridden at run time by a
# settings file beside the executable ("velmora.ini", section [deployment]) and then by the
# environment variable named in src/config/deployment_settings.cpp.
set(VELMORA_PANEL_HOST "panel.velmoravpn.com" CACHE STRING "Panel host (a port may follow; http:// only for loopback)")
set(VELMORA_PUBLIC_PROBE_HOST "www.cloudflare.com" CACHE STRING "Public host the reachability check resolves")
set(VELMORA_CONNECTIVITY_PROBE_HOST "www.gstatic.com" CACHE STRING "Host of the https://HOST/generate_204 latency probe")
set(VELMORA_WEBSITE_URL "https://velmoravpn.com" CACHE STRING "Operator's website")
set(VELMORA_DNS_PRIMARY "1.1.1.1" CACHE STRING "First public resolver (IPv4)")
set(VELMORA_DNS_SECONDARY "8.8.8.8" CACHE STRING "Second public resolver (IPv4)")
set(VELMORA_DNS_SECONDARY_HOST "dns.google" CACHE STRING "Host name of the second public resolver")
set(VELMORA_DNS_REGIONAL "223.5.5.5" CACHE STRING "Regional resolver for geosite:cn (IPv4)")
set(VELMORA_DNS_PLACEHOLDER_HOST "localhost.velmora" CACHE STRING "Placeholder host mapped to 127.0.0.1")
set(VELMORA_DNS_API_DOMAIN "api.velmoravpn.com" CACHE STRING "Public API domain resolved by the first resolver")
set(VELMORA_SECURE_STORAGE_KEY "amber_tide_lock_word_1987" CACHE STRING "Credential obscuring key")
set(VELMORA_SECURE_STORAGE_SALT "fern_cove_dust_1963" CACHE STRING "Credential obscuring salt")
set(VELMORA_EXTRA_CA_FILE "" CACHE STRING "Optional PEM file of extra CA certificates to trust")
set(VELMORA_XRAY_PATH "" CACHE STRING "Optional absolute path of the Xray core")
set(VELMORA_CREDENTIAL_STORE "keychain" CACHE STRING
  "Where the sign-in is kept: keychain (the OS credential store, falling back to the preferences) or preferences")

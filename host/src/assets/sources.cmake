# Lookup and serving; the table itself is the varenta_embedded_assets library (embed.cmake).
target_sources(varenta_host PRIVATE)

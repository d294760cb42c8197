### Vostel Kova: English messages of the thumbnail patcher.

patcher-title = Thumbnail Patcher
patcher-source-catalog = Catalog
patcher-source-custom = Custom
patcher-apply = Apply Patch
patcher-restore = Restore Originals
patcher-applying = Patching thumbnails...
patcher-applied = { $count } thumbnails patched.
patcher-restored = Original thumbnails restored.
patcher-game-running = Close Rocket League before patching thumbnails.
patcher-failed = Could not patch the thumbnails: { $error }

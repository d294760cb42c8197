### Vostel Kova: English names of the game's item slots and rarities.

## Item slots
items-slot-body = Body
items-slot-decal = Decal
items-slot-paint-finish = Paint Finish
items-slot-wheels = Wheels
items-slot-rocket-boost = Rocket Boost
items-slot-topper = Topper
items-slot-antenna = Antenna
items-slot-goal-explosion = Goal Explosion
items-slot-trail = Trail
items-slot-banner = Player Banner
items-slot-engine-audio = Engine Audio

## Item rarities
items-rarity-common = Common
items-rarity-uncommon = Uncommon
items-rarity-rare = Rare
items-rarity-very-rare = Very Rare
items-rarity-import = Import
items-rarity-exotic = Exotic
items-rarity-black-market = Black Market
items-rarity-limited = Limited

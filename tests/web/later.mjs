// The files being rewritten on another branch; they join the lint and format check once that has landed.
export const LATER = ['ui/cash.html', 'ui/lookup.html', 'ui/orders.html', 'bench/web_cashier.mjs'];

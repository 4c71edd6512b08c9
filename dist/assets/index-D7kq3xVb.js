// The stand-in web application: shows the product's name in the page's root element.
const root = document.getElementById("root");

const title = document.createElement("h1");
title.className = "product-name";
title.textContent = "Varenta";
root.append(title);
